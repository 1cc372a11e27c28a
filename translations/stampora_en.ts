<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru_RU">
<context>
    <name>stampora::AboutDialog</name>
    <message>
        <source>О программе...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>Версия %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Разработчик: </source>
        <translation>Developer: </translation>
    </message>
    <message>
        <source>Помощь проекту:</source>
        <translation>Help the project:</translation>
    </message>
    <message>
        <source>Stampora совершенно бесплатна. Если она вам очень понравилась, отблагодарите автора любой суммой на счета ниже через сервис онлайн-платежей.</source>
        <translation>Stampora is completely free. If you like it a lot, thank the author with any sum to the accounts below through an online payment service.</translation>
    </message>
</context>
<context>
    <name>stampora::DateSettingsDialog</name>
    <message>
        <source>Настройки даты...</source>
        <translation>Date settings...</translation>
    </message>
    <message>
        <source>Добавить дату</source>
        <translation>Add the date</translation>
    </message>
    <message>
        <source>Формат даты:</source>
        <translation>Date format:</translation>
    </message>
    <message>
        <source>Расположение даты:</source>
        <translation>Date position:</translation>
    </message>
    <message>
        <source>Расположение даты на фото</source>
        <translation>Where the date goes on the photo</translation>
    </message>
    <message>
        <source>Цвет даты : </source>
        <translation>Date colour : </translation>
    </message>
    <message>
        <source>Цвет даты на фото</source>
        <translation>Colour of the date on the photo</translation>
    </message>
    <message>
        <source>Добавить время</source>
        <translation>Add the time</translation>
    </message>
    <message>
        <source>Формат:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Использовать другую дату</source>
        <translation>Use another date</translation>
    </message>
    <message>
        <source>Шрифт</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Шрифта «%1» нет, дата рисуется шрифтом %2</source>
        <translation>The font “%1” is not installed; the date is drawn in %2</translation>
    </message>
    <message>
        <source>Дата рисуется шрифтом %1</source>
        <translation>The date is drawn in %1</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>stampora::LanguageMenu</name>
    <message>
        <source>Как в системе</source>
        <translation>As the system</translation>
    </message>
    <message>
        <source>Язык сменится при следующем запуске</source>
        <translation>The language changes at the next start</translation>
    </message>
</context>
<context>
    <name>stampora::MainWindow</name>
    <message>
        <source>Окно предпросмотра:</source>
        <translation>Preview:</translation>
    </message>
    <message>
        <source>Добавить фото</source>
        <translation>Add photos</translation>
    </message>
    <message>
        <source>Добавить фото в список</source>
        <translation>Add photos to the list</translation>
    </message>
    <message>
        <source>Очистить список</source>
        <translation>Clear list</translation>
    </message>
    <message>
        <source>Очистить список фотографий</source>
        <translation>Clear the photo list</translation>
    </message>
    <message>
        <source>Добавить каталог</source>
        <translation>Add a folder</translation>
    </message>
    <message>
        <source>Количество фото:</source>
        <translation>Photos:</translation>
    </message>
    <message>
        <source>Превью даты:</source>
        <translation>Date preview:</translation>
    </message>
    <message>
        <source>Дата</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Каталог для сохранения:</source>
        <translation>Save into folder:</translation>
    </message>
    <message>
        <source>Каталог для сохранения</source>
        <translation>Save into folder</translation>
    </message>
    <message>
        <source>Обзор...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>Добавить фото...</source>
        <translation>Add photos...</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Добавить каталог...</source>
        <translation>Add a folder...</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Дата...</source>
        <translation>Date...</translation>
    </message>
    <message>
        <source>Компрессия...</source>
        <translation>Compression...</translation>
    </message>
    <message>
        <source>Если в фото нет даты съёмки</source>
        <translation>If a photo has no shooting date</translation>
    </message>
    <message>
        <source>Без даты</source>
        <translation>No date</translation>
    </message>
    <message>
        <source>Из EXIF и имени файла</source>
        <translation>From EXIF and the file name</translation>
    </message>
    <message>
        <source>Из EXIF, имени и времени изменения файла</source>
        <translation>From EXIF, the file name and the file&apos;s modification time</translation>
    </message>
    <message>
        <source>Край даты</source>
        <translation>Date edge</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Контур</source>
        <translation>Outline</translation>
    </message>
    <message>
        <source>Тень</source>
        <translation>Shadow</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Перейти на сайт программы...</source>
        <translation>Visit the program&apos;s website...</translation>
    </message>
    <message>
        <source>Написать автору...</source>
        <translation>Write to the author...</translation>
    </message>
    <message>
        <source>О программе...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>EXIF, дата оцифровки</source>
        <translation>EXIF, digitized date</translation>
    </message>
    <message>
        <source>EXIF, дата изменения</source>
        <translation>EXIF, modified date</translation>
    </message>
    <message>
        <source>имя файла</source>
        <translation>file name</translation>
    </message>
    <message>
        <source>время изменения файла</source>
        <translation>file modification time</translation>
    </message>
    <message>
        <source>Высота: %1px Ширина: %2px Дата: %3</source>
        <translation>Height: %1px Width: %2px Date: %3</translation>
    </message>
    <message>
        <source>Сохранять EXIF</source>
        <translation>Keep EXIF</translation>
    </message>
    <message>
        <source>Без потери качества</source>
        <translation>Lossless</translation>
    </message>
    <message>
        <source>Пропускать фото с ошибками</source>
        <translation>Skip photos that fail</translation>
    </message>
    <message>
        <source>Сдвиг времени...</source>
        <translation>Time shift...</translation>
    </message>
    <message>
        <source>нет даты</source>
        <translation>no date</translation>
    </message>
    <message>
        <source>XMP</source>
        <translation>XMP</translation>
    </message>
    <message>
        <source>файл XMP рядом с фото</source>
        <translation>XMP sidecar</translation>
    </message>
    <message>
        <source>программа закроется, когда обработка закончится</source>
        <translation>the program will close when the run is over</translation>
    </message>
    <message numerus="yes">
        <source>Не обработано фото: %n из %1. Они остались в списке и отмечены значком ошибки.</source>
        <translation>
            <numerusform>Photo not stamped: %n of %1. It is left in the list, marked with an error icon.</numerusform>
            <numerusform>Photos not stamped: %n of %1. They are left in the list, marked with an error icon.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n фото: %1</source>
        <translation>
            <numerusform>%n photo: %1</numerusform>
            <numerusform>%n photos: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>stampora::QualityDialog</name>
    <message>
        <source>Качество</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Качество... %1%</source>
        <translation>Quality... %1%</translation>
    </message>
</context>
<context>
    <name>stampora::TimeShiftDialog</name>
    <message>
        <source>Сдвиг времени</source>
        <translation>Time shift</translation>
    </message>
    <message>
        <source>Сдвиг (+1:30, -1d 3:00, +2d, +1y, +Г:М:Д Ч:М:С):</source>
        <translation>Shift (+1:30, -1d 3:00, +2d, +1y, +Y:M:D H:M:S):</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Нет фото в списке для примера</source>
        <translation>No photo in the list for an example</translation>
    </message>
    <message>
        <source>Сдвиг записан неверно</source>
        <translation>The shift is not written right</translation>
    </message>
    <message>
        <source>Дата фото: %1</source>
        <translation>Photo's date: %1</translation>
    </message>
    <message>
        <source>Со сдвигом: %1</source>
        <translation>Shifted: %1</translation>
    </message>
</context>
<context>
    <name>stampora::WaitWindow</name>
    <message>
        <source>Подождите...</source>
        <translation>Please wait...</translation>
    </message>
    <message>
        <source>Подождите... %1/%2</source>
        <translation>Please wait... %1/%2</translation>
    </message>
</context>
</TS>

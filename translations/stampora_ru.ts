<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="ru_RU">
<context>
    <name>stampora::MainWindow</name>
    <message numerus="yes">
        <source>Не обработано фото: %n из %1. Они остались в списке и отмечены значком ошибки.</source>
        <translation>
            <numerusform>Не обработано фото: %n из %1. Оно осталось в списке и отмечено значком ошибки.</numerusform>
            <numerusform>Не обработано фото: %n из %1. Они остались в списке и отмечены значком ошибки.</numerusform>
            <numerusform>Не обработано фото: %n из %1. Они остались в списке и отмечены значком ошибки.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n фото: %1</source>
        <translation>
            <numerusform>%n фото: %1</numerusform>
            <numerusform>%n фото: %1</numerusform>
            <numerusform>%n фото: %1</numerusform>
        </translation>
    </message>
</context>
</TS>

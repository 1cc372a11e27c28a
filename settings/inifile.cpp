// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/inifile.h"

#include "datetext/ascii.h"
#include "fileio/fileio.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace stampora {

namespace {

// The characters that the profile-string service takes as blanks around names and values.
constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

enum class LineKind { Other, Section, Key };

struct LineInfo {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

LineInfo Classify(std::string_view content) {
    const std::string_view line = Trim(content);
    if (line.empty() || line.front() == ';')
        return {};
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string_view::npos)
            return {};
        return {LineKind::Section, Trim(line.substr(1, close - 1)), {}};
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    return {LineKind::Key, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

// Where a key is, or where it would go, in the first section of its name.
struct KeyPlace {
    bool sectionFound = false;
    bool keyFound = false;
    std::string_view value;          // the raw trimmed value when keyFound
    std::size_t lineBegin = 0;       // the key's line when keyFound,
    std::size_t lineContentEnd = 0;  // without its line ending
    std::size_t sectionTail = 0;     // just after the section's last non-blank line
};

KeyPlace Find(std::string_view text, std::string_view section, std::string_view key) {
    KeyPlace place;
    std::size_t pos = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    bool inside = false;
    while (pos < text.size()) {
        const auto newline = text.find('\n', pos);
        std::size_t end = text.size();
        std::size_t contentEnd = text.size();
        if (newline != std::string_view::npos) {
            end = newline + 1;
            contentEnd = (newline > pos && text[newline - 1] == '\r') ? newline - 1 : newline;
        }
        const std::string_view content = text.substr(pos, contentEnd - pos);
        const LineInfo line = Classify(content);
        if (line.kind == LineKind::Section) {
            if (inside)
                break;  // only the first section of that name counts
            if (ascii::EqualIgnoringCase(line.name, section)) {
                inside = true;
                place.sectionFound = true;
                place.sectionTail = end;
            }
        } else if (inside) {
            if (line.kind == LineKind::Key && ascii::EqualIgnoringCase(line.name, key)) {
                place.keyFound = true;
                place.value = line.value;
                place.lineBegin = pos;
                place.lineContentEnd = contentEnd;
                return place;
            }
            if (!Trim(content).empty())
                place.sectionTail = end;
        }
        pos = end;
    }
    return place;
}

std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Cuts to kIniMaxValueChars characters, never inside a UTF-8 sequence.
std::string_view CutToMaxChars(std::string_view value) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
        if (!continuation && ++chars > kIniMaxValueChars)
            return value.substr(0, i);
    }
    return value;
}

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// A value that reading would change (blanks at its ends, or quotes around it)
// goes into the file within double quotes.
bool NeedsQuotes(std::string_view value) {
    if (value.empty())
        return false;
    if (IsBlank(value.front()) || IsBlank(value.back()))
        return true;
    return StripQuotes(value).size() != value.size();
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

void CheckNames(std::string_view section, std::string_view key) {
    if (section.empty() || Trim(section) != section || HasLineBreak(section) ||
        section.find(']') != std::string_view::npos)
        throw std::invalid_argument("INI section name cannot be written");
    if (key.empty() || Trim(key) != key || HasLineBreak(key) || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';')
        throw std::invalid_argument("INI key name cannot be written");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- File access -------------------------------------------------------------

enum class ReadResult { Ok, Missing, Failed };

// Reads a whole regular file. Anything else at the path (a folder, a pipe) fails.
ReadResult ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    const fileio::OpenedFile opened = fileio::OpenRegularFile(path);
    if (!opened.Ok())
        return opened.error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    return fileio::ReadToEnd(opened.file.Get(), out) == 0 ? ReadResult::Ok : ReadResult::Failed;
}

// Rewrites an existing file in place. The last resort, when no temporary file
// can take its place; on failure it tries to put the old text back.
bool WriteInPlace(const std::string& target, std::string_view oldText, std::string_view newText) {
    fileio::FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return false;
    const int fd = file.Get();
    if (fileio::WriteAllAt(fd, 0, newText.data(), newText.size()) == 0 &&
        ::ftruncate(fd, static_cast<off_t>(newText.size())) == 0 && ::fsync(fd) == 0)
        return file.Close() == 0;
    if (fileio::WriteAllAt(fd, 0, oldText.data(), oldText.size()) == 0 &&
        ::ftruncate(fd, static_cast<off_t>(oldText.size())) == 0)
        ::fsync(fd);
    return false;
}

// Folder refusals after which rewriting the file itself is the only way left.
bool FolderRefuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Puts `newText` into the file at `path` through fileio::ReplaceFile. `existed`
// and `oldText` describe the file as read. Returns false when the system refused.
bool StoreFile(const std::string& path, bool existed, std::string_view oldText, std::string_view newText) {
    // Replace the file a symbolic link points to, not the link.
    std::string target = path;
    if (existed) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const fileio::ReplaceResult result = fileio::ReplaceFile(target, newText.data(), newText.size());
    if (result.Ok())
        return true;
    // A folder that takes no new file, or a file that cannot be replaced (a mount
    // point of its own, or in a folder that lets us create files but not replace
    // this one), can only be rewritten in place.
    const bool inPlace =
        (result.step == fileio::ReplaceResult::Create && !result.notRegular && FolderRefuses(result.error)) ||
        (result.step == fileio::ReplaceResult::Rename &&
         (result.error == EBUSY || result.error == EXDEV || FolderRefuses(result.error)));
    if (existed && inPlace)
        return WriteInPlace(target, oldText, newText);
    return false;
}

}  // namespace

// ---- Reading and editing text ---------------------------------------------------

std::optional<std::string> IniLookup(std::string_view text, std::string_view section, std::string_view key) {
    const KeyPlace place = Find(text, section, key);
    if (!place.keyFound)
        return std::nullopt;
    return std::string(CutToMaxChars(StripQuotes(place.value)));
}

std::optional<std::int32_t> IniParseInteger(std::string_view value) {
    std::string text;
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        text = "$";
        text += value.substr(2);
    } else {
        text = value;
    }

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return std::nullopt;

    if (hex) {
        std::uint32_t pattern = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0)
                return std::nullopt;
            if ((pattern != 0 || digit != 0) && ++significant > 8)
                return std::nullopt;
            pattern = pattern * 16 + static_cast<std::uint32_t>(digit);
        }
        if (negative)
            pattern = 0u - pattern;
        return static_cast<std::int32_t>(pattern);
    }

    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > std::int64_t{1} << 31)
            return std::nullopt;
    }
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(result);
}

std::string IniText::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    if (auto value = IniLookup(text_, section, key))
        return std::move(*value);
    return std::string(defaultValue);
}

std::int32_t IniText::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    return IniParseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

bool IniText::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniText::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    CheckNames(section, key);
    if (HasLineBreak(value))
        throw std::invalid_argument("INI value holds a line break");

    std::string line(key);
    line += '=';
    if (NeedsQuotes(value)) {
        line += '"';
        line += value;
        line += '"';
    } else {
        line += value;
    }

    const KeyPlace place = Find(text_, section, key);
    if (place.keyFound) {
        text_.replace(place.lineBegin, place.lineContentEnd - place.lineBegin, line);
        return;
    }
    line += '\n';
    const std::size_t bom = std::string_view(text_).starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    if (place.sectionFound) {
        std::size_t at = place.sectionTail;
        if (at == text_.size() && text_.back() != '\n') {
            text_ += '\n';
            at = text_.size();
        }
        text_.insert(at, line);
        return;
    }
    if (text_.size() > bom && text_.back() != '\n')
        text_ += '\n';
    text_ += '[';
    text_ += section;
    text_ += "]\n";
    text_ += line;
}

void IniText::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniText::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// ---- The file ------------------------------------------------------------------

IniText IniFile::Load() const {
    std::string text;
    if (ReadWholeFile(path_, text) != ReadResult::Ok)
        text.clear();
    return IniText(std::move(text));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    return Load().ReadString(section, key, defaultValue);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
    return Load().ReadInteger(section, key, defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return Load().ReadBool(section, key, defaultValue);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Update([&](IniText& text) { text.WriteString(section, key, value); });
}

void IniFile::Update(const std::function<void(IniText&)>& change) {
    const auto fail = [this] { throw std::runtime_error("Unable to write to " + path_); };

    // A file that exists but cannot be read is never overwritten: its other
    // sections and keys would be lost.
    std::string oldText;
    const ReadResult read = ReadWholeFile(path_, oldText);
    if (read == ReadResult::Failed)
        fail();

    IniText text(oldText);
    try {
        change(text);
    } catch (const std::invalid_argument&) {
        fail();
    }
    if (!StoreFile(path_, read == ReadResult::Ok, oldText, text.Text()))
        fail();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

}  // namespace stampora

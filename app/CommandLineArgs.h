#pragma once
// The program's command line: tokens as the IME's launcher writes them, then
// switches (--name, --name=value, --name value, -abc) and positional arguments.
// Pure logic, no Qt.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

class CommandLineArgs {
public:
    // Splits a full command line (program path first) into tokens: runs of
    // blanks (space, tab, CR, LF) separate tokens, a double quote toggles the
    // quoted state and is dropped, a backslash before a quote yields a quote.
    // Leading blanks give one empty first token; trailing blanks give none.
    static std::vector<std::wstring> Tokenize(std::wstring_view commandLine);

    // Parses tokens 1..n-1 (token 0 is the program path).
    void Parse(const std::vector<std::wstring>& tokens);
    void Parse(std::wstring_view commandLine) { Parse(Tokenize(commandLine)); }

    bool HasSwitch(const std::wstring& name) const { return switches_.count(name) != 0; }
    // The value, or an empty text when the switch is absent.
    std::wstring SwitchValue(const std::wstring& name) const;

    const std::map<std::wstring, std::wstring>& Switches() const { return switches_; }
    const std::vector<std::wstring>& Positional() const { return positional_; }
    bool Empty() const { return switches_.empty() && positional_.empty(); }

private:
    std::map<std::wstring, std::wstring> switches_;
    std::vector<std::wstring> positional_;
};

} // namespace qn

/*
 * Splits a command line into tokens and sorts them into switches and positional arguments.
 * Tokenize runs first, then Parse walks the tokens from index 1 and fills two members that the
 * accessors only read.
 */
#include "app/CommandLineArgs.h"

namespace qn {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool StartsWithDash(const std::wstring& s) { return !s.empty() && s[0] == L'-'; }

} // namespace

std::vector<std::wstring> CommandLineArgs::Tokenize(std::wstring_view text)
{
    std::vector<std::wstring> tokens;
    std::wstring current;
    bool inQuotes = false;
    bool inToken = false;
    // Blanks at the very start end an (empty) first token, like any other run of blanks.
    bool atStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (!inQuotes && IsBlank(c)) {
            if (inToken || atStart) {
                tokens.push_back(std::move(current));
                current.clear();
                inToken = false;
            }
            while (i + 1 < text.size() && IsBlank(text[i + 1]))
                ++i;
            atStart = false;
            continue;
        }
        atStart = false;
        inToken = true;
        // A quote toggles quoting and is dropped, so "" alone still yields one empty token. A
        // backslash before a quote adds a quote without toggling.
        if (c == L'"') {
            inQuotes = !inQuotes;
        } else if (c == L'\\' && i + 1 < text.size() && text[i + 1] == L'"') {
            current.push_back(L'"');
            ++i;
        } else {
            current.push_back(c);
        }
    }
    if (inToken)
        tokens.push_back(std::move(current));
    return tokens;
}

void CommandLineArgs::Parse(const std::vector<std::wstring>& tokens)
{
    bool onlyPositional = false;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::wstring& tok = tokens[i];
        const bool hasNext = i + 1 < tokens.size();
        // After "--", every token is positional, even a second "--".
        if (onlyPositional || !StartsWithDash(tok)) {
            positional_.push_back(tok);
        } else if (tok == L"--") {
            onlyPositional = true;
        } else if (tok == L"-") {
            // a lone dash means nothing
        } else if (tok.size() > 2 && tok[1] == L'-') {
            // "--n=v" and "--n v" both give n=v. "--n -x" gives n an empty value, and -x is parsed
            // next. A repeated switch keeps its last value.
            const size_t eq = tok.find(L'=');
            if (eq != std::wstring::npos) {
                switches_[tok.substr(2, eq - 2)] = tok.substr(eq + 1);
            } else if (hasNext && !StartsWithDash(tokens[i + 1])) {
                switches_[tok.substr(2)] = tokens[++i];
            } else {
                switches_[tok.substr(2)] = std::wstring();
            }
        } else {
            // -abc: every letter is a switch; the last may take the next token as its value.
            for (size_t k = 1; k < tok.size(); ++k) {
                std::wstring key(1, tok[k]);
                if (k + 1 == tok.size() && hasNext && !StartsWithDash(tokens[i + 1]))
                    switches_[key] = tokens[++i];
                else
                    switches_[key] = std::wstring();
            }
        }
    }
}

std::wstring CommandLineArgs::SwitchValue(const std::wstring& name) const
{
    auto it = switches_.find(name);
    return it == switches_.end() ? std::wstring() : it->second;
}

} // namespace qn

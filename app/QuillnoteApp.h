#pragma once
// The program's entry: command line, the one-shot switches (--quit,
// --install), the single running instance, and the modal main window.
#include <string>

class QTranslator;

namespace qn {

class CommandLineArgs;

class QuillnoteApp {
public:
    static constexpr const char* kInstanceName = "VantorIme_Quillnote_Mutex";

    // Runs the whole program; the exit code is always 0.
    static int Run(int argc, char** argv);

    // The raw command line as one text, quoted so that it tokenises back into argv.
    static std::wstring JoinCommandLine(int argc, char** argv);

    // Puts Qt's own dialog texts (colour, save, buttons) into Chinese to match
    // the rest of the window. Returns the installed translator (owned by the
    // application), or null when the translation is not installed.
    static QTranslator* InstallQtTranslations();

private:
    static void Install();
    static void EndWindowsLostFromOutside();
};

} // namespace qn

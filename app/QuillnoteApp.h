#pragma once
// The program's entry: command line, the one-shot switches (--quit,
// --install), the single running instance, and the modal main window.
#include <string>

namespace qn {

class CommandLineArgs;

class QuillnoteApp {
public:
    static constexpr const char* kInstanceName = "VantorIme_Quillnote_Mutex";

    // Runs the whole program; the exit code is always 0.
    static int Run(int argc, char** argv);

    // The raw command line as one text, quoted so that it tokenises back into argv.
    static std::wstring JoinCommandLine(int argc, char** argv);

private:
    static void Install();
};

} // namespace qn

/*
 * Starts the program: sets up Qt, fonts, crash handling, logging and translations, then parses the
 * command line. It either forwards a request to a running instance, or takes the single-instance
 * lock and runs the main window modally. Requests from later starts arrive through Listen: a quit
 * goes through the window's port, and anything else brings the window forward without activating
 * it. Afterwards it shuts the message centre down, records the elapsed time and releases the
 * instance.
 */
#include "app/QuillnoteApp.h"

#include "app/CMainDialog.h"
#include "app/CommandLineArgs.h"
#include "host/CWinMsgCenter.h"
#include "host/CrashHandler.h"
#include "host/ReportWork.h"
#include "host/Log.h"
#include "platform/CrashTest.h"
#include "platform/DetachedProcess.h"
#include "platform/ExecutableImage.h"
#include "platform/ForeignWindowLoss.h"
#include "platform/Folders.h"
#include "platform/ProcessCommandLine.h"
#include "platform/ProcessSignals.h"
#include "platform/RegistryConf.h"
#include "platform/thread/SignalStack.h"
#include "platform/SingleInstance.h"
#include "platform/TickCount.h"
#include "platform/Utf16.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <thread>

namespace qn {
namespace {

void MapSongFonts()
{
    // fontconfig maps SimSun to a Latin serif; ask for the installed Song-style face instead.
    for (const char16_t* name : {u"SimSun", u"simsun", u"宋体"})
        QFont::insertSubstitution(QString::fromUtf16(name), QStringLiteral("AR PL UMing CN"));
}

// Fontconfig's set-up and the title font's fallback search take a good part
// of the start. A worker does them while the window is being built (the font
// database is thread-safe), so that the first paint finds them done.
std::jthread WarmUpTitleFont()
{
    return std::jthread([] {
        SignalStack stack;
        QFont font(QStringLiteral("SimSun"));
        font.setPixelSize(12);
        font.setBold(true);
        (void)QFontMetrics(font).horizontalAdvance(QString::fromUtf16(u"墨笺 Quillnote"));
    });
}

// QUILLNOTE_CRASH_TEST: crash in our own code once the main window is shown.
void ScheduleCrashTest(QWidget& window)
{
    const char* asked = std::getenv(CrashTest::kVariable);
    // An unset or empty variable does nothing; an unknown kind is logged and ignored.
    if (!asked || !*asked)
        return;
    const CrashTest::Kind kind = CrashTest::FromEnvironment();
    if (kind == CrashTest::Kind::None) {
        Log(48, kLogQuillnote, L"%S=%S is not segv, abort or fpe: ignored", CrashTest::kVariable, asked);
        return;
    }
    // The timer polls every 50 ms, so the crash waits until the window is visible; the timer is a
    // child of the window.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, kind] {
        if (!window.isVisible())
            return;
        Log(48, kLogQuillnote, L"crashing on purpose (%S)", std::getenv(CrashTest::kVariable));
        CrashTest::Crash(kind);
    });
    poll->start(50);
}

} // namespace

std::wstring QuillnoteApp::JoinCommandLine(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    return ProcessCommandLine::Join(args);
}

QTranslator* QuillnoteApp::InstallQtTranslations()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The translator is parented to the application; if the zh_CN qtbase file is missing, it is
    // deleted and null is returned.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        Log(48, kLogQuillnote, L"Qt translations for zh_CN not found");
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

void QuillnoteApp::Install()
{
    const auto folder = RegistryConf::ReadMachine("exePath");
    // Without a configured folder, nothing is started.
    if (!folder || folder->empty())
        return;
    const std::string tool = Folders::Join(*folder, "imeconfig");
    // The tool starts detached, with the folder as its working directory; a failed start is only
    // logged.
    if (!DetachedProcess::Start(tool, {"--plugin-reload=Quillnote", "--Hotkey=Q"}, *folder))
        Log(48, kLogQuillnote, L"cannot start %S", tool.c_str());
}

// A window whose native window somebody else destroyed ends as if closed:
// a dialog ends its modal run (the main window would wait for it forever).
void QuillnoteApp::EndWindowsLostFromOutside()
{
    ForeignWindowLoss::Install([](QWindow* lost) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() != lost)
                continue;
            Log(48, kLogQuillnote, L"window \"%s\" was destroyed from outside; it is closed",
                widget->windowTitle().toStdWString().c_str());
            // A dialog is rejected so that its exec returns; any other widget is closed. Either
            // way, it is hidden and its window forgotten.
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
            widget->hide();
            ForeignWindowLoss::Forget(lost);
        }
    });
}

int QuillnoteApp::Run(int argc, char** argv)
{
    ProcessSignals::IgnoreBrokenPipe();
    QApplication app(argc, argv);
    // The main window runs through exec, so closing a window must not quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
    MapSongFonts();

    InstallCrashHandler(ExecutableImage::Base());
    ConfigureLogging();
    const std::wstring commandLine = JoinCommandLine(argc, argv);
    Log(32, kLogQuillnote, L"Quillnote 启动, Cmdline：%s", commandLine.c_str());
    InstallQtTranslations();

    CommandLineArgs args;
    args.Parse(commandLine);
    // --quit asks a running instance to quit before any lock is taken. --install ends the run
    // unless --show is also given.
    if (args.HasSwitch(L"quit")) {
        SingleInstance::SendRequest(kInstanceName, SingleInstance::Request::Quit);
        return 0;
    }
    if (args.HasSwitch(L"install")) {
        Install();
        if (!args.HasSwitch(L"show"))
            return 0;
    }
    if (args.HasSwitch(L"src"))
        (void)args.SwitchValue(L"src");

    SingleInstance instance(kInstanceName);
    // A second start only asks the running instance to come forward.
    if (!instance.TryLock()) {
        SingleInstance::SendRequest(kInstanceName, SingleInstance::Request::BringForward);
        return 0;
    }
    // The jthread joins when Run returns, after the dialog and the message centre are gone.
    const std::jthread fontWarmUp = WarmUpTitleFont();   // joined before the application ends
    EndWindowsLostFromOutside();

    RecordEvent({{L"Status", L"Open"}});
    const std::uint32_t start = TickCount();
    {
        CMainDialog dialog;
        instance.Listen([&dialog](SingleInstance::Request request) {
            if (request == SingleInstance::Request::Quit) {
                // Quitting through the port makes the window end its scan dialog and shut down as
                // it does for any quit.
                dialog.Port().Send(UM_QUIT_INSTANCE);
            } else if (dialog.isMinimized()) {
                dialog.showNormal();
            } else {
                // Shown and raised, but never activated: the focus stays where the user types.
                dialog.show();
                dialog.raise();
            }
        });
        ScheduleCrashTest(dialog);
        dialog.exec();
        // Listening stops before the dialog leaves scope, so no request arrives for a destroyed
        // window.
        instance.StopListening();
    }
    ShutdownWinMsgCenter();
    // Unsigned subtraction stays correct across a counter wrap; for example, 125400 ms gives 125
    // seconds.
    const std::uint32_t seconds = (TickCount() - start) / 1000u;
    RecordEvent({{L"Status", L"TimeStat"}, {L"Elapse", std::to_wstring(seconds)}});
    instance.Close();
    return 0;
}

} // namespace qn

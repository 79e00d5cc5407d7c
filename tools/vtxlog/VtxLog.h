#pragma once
// libvtxlog.so — the project's own IME log library.
//
// Exports (see host/LogLibraryApi.h for the exact C interface):
//   XLogV(level, module, format, va_list)   one log line, formatted with the
//                                           program's conventions (%s wide, %S narrow UTF-8)
//   GetLogController2(&controller)          the controller: Open(folder, 5000, 1), SetOutput(name, index, settings)
//
// Line format (UTF-8):  2024-05-01 12:00:00.123 [pid:tid] L48 Module: text
// A line never passes 8 KiB: a longer text is cut at a character boundary and
// ends in "…(N more characters)".
//
// Outputs, chosen by name; each starts disabled. Settings text: space-separated
// "key:value" tokens; enable:true|false, outlvl:<n> (a line is written when its
// level >= outlvl; 0 = everything), path:<template> (file output only).
//   "file"           appends to the path template, in which '\' becomes '/',
//                    %temp% (any case) is $TMPDIR or /tmp, %NAME% another
//                    environment variable, ${T} the library's start time
//                    (yyyyMMdd_HHmmss) and ${PF} the program's file name.
//                    Missing folders are created.
//   "debugoutput"    standard error.
//   "sharingmemory"  a per-user ring of two text files, so that a running
//                    program's log can be followed with `tail -F`:
//                    $XDG_RUNTIME_DIR/vtxlog/${PF}.log (else the private
//                    /tmp/vtxlog-<uid>).
//   "pipe"           accepted and ignored (no log reader pipe on Linux).
// Every file (file and sharingmemory outputs) is rotated by size: a line that
// would take it past 512 KiB first moves NAME to NAME.1 (NAME.1 to NAME.2, up to
// NAME.3; the oldest goes), so one output keeps at most 2 MiB on disk.
// Environment: VTXLOG_STDERR=1 also writes every line to standard error,
// whatever the configuration says.
//
// Open(folder, ...) remembers the folder; a relative file path is taken
// relative to it. The other two arguments (flush period, flags) are accepted
// and not needed: every line is written with one write(2) call.
// All entry points are thread-safe.

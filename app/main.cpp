/*
 * Hands the command line to QuillnoteApp::Run and returns its exit code.
 */
#include "app/QuillnoteApp.h"

int main(int argc, char** argv) { return qn::QuillnoteApp::Run(argc, argv); }

#pragma once

// Starts the toolkit for a test program as the program starts it, with a
// failed wx assertion turned into a test failure (it would otherwise open a
// modal box and hang a headless run), and its sockets ready. False when the
// toolkit or its sockets cannot start. StopWxForTests undoes it.
bool StartWxForTests(char* argv0);
void StopWxForTests();

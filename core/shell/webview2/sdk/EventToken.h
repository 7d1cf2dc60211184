// WebView2.h includes this header by its Windows spelling; mingw-w64 ships it in lower case.
#pragma once
#include <eventtoken.h>

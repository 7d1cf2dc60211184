# Build settings: the addresses the product talks to. Defaults are documented placeholders.
set(KORVALIS_SERVER_BASE_URL "https://launcher.korvalis.example" CACHE STRING
  "Base address (https) of the maker's server; version and bundle paths are fixed")
set(KORVALIS_FEEDBACK_BASE_URL "https://feedback.korvalis.example" CACHE STRING
  "Base address (https) of the feedback service; the request path is fixed")
set(KORVALIS_FONTS_STYLESHEET_URL
  "https://fonts.googleapis.com/css2?family=Inter:wght@400;700;900&family=Outfit:wght@400;600;800&display=swap"
  CACHE STRING "Web-font stylesheet linked by the page")
set(KORVALIS_FONTS_HOST "https://fonts.googleapis.com" CACHE STRING
  "Host of the web-font stylesheet (early connection)")
set(KORVALIS_FONTS_FILES_HOST "https://fonts.gstatic.com" CACHE STRING
  "Host of the web-font files (early connection)")
option(KORVALIS_DEV_OVERRIDES
  "Read KORVALIS_SERVER_URL, KORVALIS_FEEDBACK_URL and KORVALIS_CA_FILE from the environment" OFF)

foreach(url_setting KORVALIS_SERVER_BASE_URL KORVALIS_FEEDBACK_BASE_URL)
  if(NOT ${url_setting} MATCHES "^https://")
    message(FATAL_ERROR "${url_setting} must be an https address")
  endif()
endforeach()

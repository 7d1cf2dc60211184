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
set(KORVALIS_BUNDLE_PUBLIC_KEYS "" CACHE STRING
  "The maker's minisign public keys (the base64 line of each .pub file), at most two, separated by ;")
set(KORVALIS_WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
  CACHE STRING "Address (https) of the WebView2 runtime's Evergreen bootstrapper, offered when the \
runtime is missing")
set(KORVALIS_WEBVIEW2_BOOTSTRAPPER_SIGNER "Microsoft Corporation" CACHE STRING
  "The signer the bootstrapper's Authenticode signature must name before it is run")
option(KORVALIS_REQUIRE_SIGNATURE
  "Refuse a bundle that does not carry a signature by one of KORVALIS_BUNDLE_PUBLIC_KEYS" OFF)
option(KORVALIS_DEV_OVERRIDES
  "Read KORVALIS_SERVER_URL, KORVALIS_FEEDBACK_URL, KORVALIS_CA_FILE, KORVALIS_BUNDLE_PUBLIC_KEYS \
and KORVALIS_REQUIRE_SIGNATURE from the environment" OFF)

foreach(url_setting KORVALIS_SERVER_BASE_URL KORVALIS_FEEDBACK_BASE_URL
    KORVALIS_WEBVIEW2_BOOTSTRAPPER_URL)
  if(NOT ${url_setting} MATCHES "^https://")
    message(FATAL_ERROR "${url_setting} must be an https address")
  endif()
endforeach()

if(KORVALIS_WEBVIEW2_BOOTSTRAPPER_SIGNER STREQUAL "")
  message(FATAL_ERROR "KORVALIS_WEBVIEW2_BOOTSTRAPPER_SIGNER must name the bootstrapper's signer")
endif()

# A key that cannot be read would only show when the first signed bundle is refused.
list(LENGTH KORVALIS_BUNDLE_PUBLIC_KEYS public_key_count)
if(public_key_count GREATER 2)
  message(FATAL_ERROR "KORVALIS_BUNDLE_PUBLIC_KEYS holds at most two keys")
endif()
foreach(public_key IN LISTS KORVALIS_BUNDLE_PUBLIC_KEYS)
  # 42 bytes ("Ed", the key id, the Ed25519 key) in base64: 56 characters beginning "RW".
  if(NOT public_key MATCHES "^RW[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "KORVALIS_BUNDLE_PUBLIC_KEYS: \"${public_key}\" is not the base64 line of a minisign public key")
  endif()
  string(LENGTH "${public_key}" public_key_length)
  if(NOT public_key_length EQUAL 56)
    message(FATAL_ERROR "KORVALIS_BUNDLE_PUBLIC_KEYS: \"${public_key}\" is not the base64 line of a minisign public key")
  endif()
endforeach()
if(KORVALIS_REQUIRE_SIGNATURE AND public_key_count EQUAL 0 AND NOT KORVALIS_DEV_OVERRIDES)
  message(FATAL_ERROR "KORVALIS_REQUIRE_SIGNATURE needs the maker's keys in KORVALIS_BUNDLE_PUBLIC_KEYS")
endif()

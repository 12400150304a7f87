# The message catalogue: English in the code, po/<lang>.po beside it, compiled into
# <build>/locale/<lang>/LC_MESSAGES/tallywick.mo at build time and installed under
# share/locale. Included from src/ once the libraries exist.

set(tallywick_locale_dir ${CMAKE_BINARY_DIR}/locale)

# Where a program finds tallywick.mo when it is neither relocated beside an installed layout
# nor pointed elsewhere by TALLYWICK_LOCALEDIR (src/model/Translation.cpp).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/model/Translation.cpp PROPERTIES
  COMPILE_DEFINITIONS "TALLYWICK_BUILD_LOCALEDIR=\"${tallywick_locale_dir}\";TALLYWICK_INSTALL_LOCALEDIR=\"${CMAKE_INSTALL_FULL_LOCALEDIR}\"")

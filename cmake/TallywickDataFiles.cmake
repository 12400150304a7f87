# The files that go beside the two programs and are made from the terminal program itself:
# shell completions and manual pages (generated at build time from the program's command
# table, the pages in English and in Chinese), and the Debian package built with CPack
# (scripts/package).

set(tallywick_data_dir ${CMAKE_BINARY_DIR}/data)
set(tallywick_generate ${CMAKE_CURRENT_LIST_DIR}/GenerateFromProgram.cmake)

# Manual pages carry the date of the last commit, so the same source gives the same page.
execute_process(COMMAND git log -1 --format=%cs
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE TALLYWICK_MANUAL_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT TALLYWICK_MANUAL_DATE)
  string(TIMESTAMP TALLYWICK_MANUAL_DATE "%Y-%m-%d" UTC)
endif()
# The English pages are data/man/*.1.in, the Chinese ones data/man/zh_CN/*.1.in; each language's
# pages are made in <build>/data/<language>/ and installed in share/man/<language>/man1
# (share/man/man1 for English).
set(tallywick_manual_languages en zh_CN)
foreach(language IN LISTS tallywick_manual_languages)
  if(language STREQUAL "en")
    set(source_dir ${PROJECT_SOURCE_DIR}/data/man)
  else()
    set(source_dir ${PROJECT_SOURCE_DIR}/data/man/${language})
  endif()
  foreach(page tallywick tallywick-tray)
    configure_file(${source_dir}/${page}.1.in ${tallywick_data_dir}/${language}/${page}.1.in @ONLY)
  endforeach()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${tallywick_data_dir}/changelog @ONLY)

# tallywick_generate_file(OUTPUT ARGUMENTS "completions bash" [TEMPLATE file] [LANGUAGE zh_CN])
# The program writes in English unless LANGUAGE says otherwise.
function(tallywick_generate_file output)
  cmake_parse_arguments(ARG "" "ARGUMENTS;TEMPLATE;LANGUAGE" "" ${ARGN})
  set(template_args "")
  if(ARG_TEMPLATE)
    set(template_args -DTEMPLATE=${ARG_TEMPLATE} -DMANUAL=1)
  endif()
  if(NOT ARG_LANGUAGE)
    set(ARG_LANGUAGE en)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:tallywick> "-DARGUMENTS=${ARG_ARGUMENTS}"
      ${template_args} -DLANGUAGE=${ARG_LANGUAGE} -DOUTPUT=${output} -P ${tallywick_generate}
    DEPENDS tallywick ${tallywick_generate} ${ARG_TEMPLATE}
    COMMENT "Generating ${output}" VERBATIM)
endfunction()

function(tallywick_gzip_file input)
  add_custom_command(OUTPUT ${input}.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP_INPUT=${input} -DOUTPUT=${input}.gz -P ${tallywick_generate}
    DEPENDS ${input} ${tallywick_generate} VERBATIM)
endfunction()

tallywick_generate_file(${tallywick_data_dir}/completions/tallywick ARGUMENTS "completions bash")
tallywick_generate_file(${tallywick_data_dir}/completions/_tallywick ARGUMENTS "completions zsh")
tallywick_generate_file(${tallywick_data_dir}/completions/tallywick.fish ARGUMENTS "completions fish")
tallywick_gzip_file(${tallywick_data_dir}/changelog)
set(tallywick_data_files
  ${tallywick_data_dir}/completions/tallywick
  ${tallywick_data_dir}/completions/_tallywick
  ${tallywick_data_dir}/completions/tallywick.fish
  ${tallywick_data_dir}/changelog.gz)
foreach(language IN LISTS tallywick_manual_languages)
  set(pages ${tallywick_data_dir}/${language})
  # The command reference comes from the command table, in the page's language.
  tallywick_generate_file(${pages}/tallywick.1 ARGUMENTS "manual-reference"
    TEMPLATE ${pages}/tallywick.1.in LANGUAGE ${language})
  add_custom_command(OUTPUT ${pages}/tallywick-tray.1
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${pages}/tallywick-tray.1.in -DMANUAL=1
      -DOUTPUT=${pages}/tallywick-tray.1 -P ${tallywick_generate}
    DEPENDS ${pages}/tallywick-tray.1.in ${tallywick_generate} VERBATIM)
  tallywick_gzip_file(${pages}/tallywick.1)
  tallywick_gzip_file(${pages}/tallywick-tray.1)
  if(language STREQUAL "en")
    set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(man_dir ${CMAKE_INSTALL_MANDIR}/${language}/man1)
  endif()
  list(APPEND tallywick_data_files ${pages}/tallywick.1.gz)
  install(FILES ${pages}/tallywick.1.gz DESTINATION ${man_dir})
  if(TALLYWICK_BUILD_GUI)
    list(APPEND tallywick_data_files ${pages}/tallywick-tray.1.gz)
    install(FILES ${pages}/tallywick-tray.1.gz DESTINATION ${man_dir})
  endif()
endforeach()
add_custom_target(tallywick_data ALL DEPENDS ${tallywick_data_files})

install(FILES ${tallywick_data_dir}/completions/tallywick
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${tallywick_data_dir}/completions/_tallywick
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${tallywick_data_dir}/completions/tallywick.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# Only the Debian package carries its copyright file and changelog (cmake --install leaves
# them out): they live in the package's own documentation directory.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${tallywick_data_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallywick COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package: one package of every component, dependencies computed from the
# binaries by dpkg-shlibdeps, binaries stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallywick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TALLYWICK_AUTHOR_NAME}")
set(CPACK_PACKAGE_CONTACT "${TALLYWICK_AUTHOR_NAME} <${TALLYWICK_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "how much of your AI coding plans is left")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tallywick reads the state of nine AI coding products where each keeps it
(Claude Code, Codex, Antigravity, Cursor, Kimi, SuperGrok, Zhipu GLM,
MiniMax and Xiaomi MiMo), maps every answer into one snapshot and shows
the tightest quota first: in the system tray (tallywick-tray), in the
terminal (tallywick), and in status bars such as waybar, polybar,
i3blocks and tmux.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(TALLYWICK_BUILD_GUI)
  # Qt loads its display plugins (xcb, wayland) at run time: no library dependency names them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
# A Secret Service for saved credentials, the Chinese glyphs, and lsof for the Antigravity
# locator (which falls back to /proc without it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager | keepassxc, fonts-noto-cjk, lsof")
if(TALLYWICK_BUILD_GUI)
  # Qt's Wayland plugin: without it a Wayland session runs the tray through XWayland, or not at all.
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", qt6-wayland")
endif()
include(CPack)

# The message catalogue: English in the code, po/<lang>.po beside it, compiled into
# <build>/locale/<lang>/LC_MESSAGES/tallywick.mo at build time and installed under
# share/locale. Included from src/ once the libraries exist.

set(tallywick_locale_dir ${CMAKE_BINARY_DIR}/locale)

# Where a program finds tallywick.mo when it is neither relocated beside an installed layout
# nor pointed elsewhere by TALLYWICK_LOCALEDIR (src/model/Translation.cpp).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/model/Translation.cpp PROPERTIES
  COMPILE_DEFINITIONS "TALLYWICK_BUILD_LOCALEDIR=\"${tallywick_locale_dir}\";TALLYWICK_INSTALL_LOCALEDIR=\"${CMAKE_INSTALL_FULL_LOCALEDIR}\"")

# msgfmt compiles the catalogue; xgettext, msgmerge and msgattrib keep it in step with the code
# (po/catalogue). All four come with the Debian package gettext.
find_program(TALLYWICK_MSGFMT msgfmt REQUIRED)
find_program(TALLYWICK_XGETTEXT xgettext)

set(tallywick_languages zh_CN)
set(tallywick_catalogues "")
foreach(language IN LISTS tallywick_languages)
  set(po_file ${PROJECT_SOURCE_DIR}/po/${language}.po)
  set(mo_file ${tallywick_locale_dir}/${language}/LC_MESSAGES/tallywick.mo)
  add_custom_command(OUTPUT ${mo_file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tallywick_locale_dir}/${language}/LC_MESSAGES
    COMMAND ${TALLYWICK_MSGFMT} --check -o ${mo_file} ${po_file}
    DEPENDS ${po_file}
    COMMENT "Compiling the ${language} message catalogue" VERBATIM)
  list(APPEND tallywick_catalogues ${mo_file})
  install(FILES ${mo_file} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
# Every program and test links the model library, so building any of them compiles the
# catalogue first.
add_custom_target(tallywick_translations ALL DEPENDS ${tallywick_catalogues})
add_dependencies(tallywick_model tallywick_translations)

# `cmake --build <dir> --target update-po`: new texts of src/ into po/zh_CN.po, untranslated.
if(TALLYWICK_XGETTEXT)
  add_custom_target(update-po
    COMMAND ${PROJECT_SOURCE_DIR}/po/catalogue update
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Merging the texts of src/ into po/zh_CN.po" VERBATIM USES_TERMINAL)
endif()

# `make package`: a Debian package of qon and qonc, installed under /usr.
#
# The packages the program needs at run time are named explicitly: libzip is
# opened only when the first archive is written, so no tool that reads the
# binaries' linked libraries can find it, and Qt needs its platform plugins to
# open a window and its SVG plugin to show the icon. The packages are looked up
# by the libraries this build uses, so the names fit the Debian release it runs on.

# The Debian package that owns the library `file`, or `fallback` where dpkg
# does not know it.
function(qon_debian_package_of file fallback result)
    set(package ${fallback})
    find_program(QON_DPKG_QUERY dpkg-query)
    if(QON_DPKG_QUERY AND file)
        file(REAL_PATH ${file} real)
        execute_process(COMMAND ${QON_DPKG_QUERY} -S ${real}
            OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
        if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)")
            set(package ${CMAKE_MATCH_1})
        endif()
    endif()
    set(${result} ${package} PARENT_SCOPE)
endfunction()

find_package(Qt6 REQUIRED COMPONENTS Widgets)
get_target_property(QON_QT_WIDGETS_FILE Qt6::Widgets LOCATION)
qon_debian_package_of("${QON_QT_WIDGETS_FILE}" libqt6widgets6 QON_DEB_QT_WIDGETS)
qon_debian_package_of("${QSCINTILLA_LIBRARY}" libqscintilla2-qt6-15 QON_DEB_QSCINTILLA)
qon_debian_package_of("${QON_LIBZIP_FILE}" libzip4 QON_DEB_LIBZIP)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qon)
set(CPACK_PACKAGE_VENDOR "qon")
set(CPACK_PACKAGE_CONTACT "qon developers <qon@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "development environment for the Parallax Propeller")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"development environment for the Parallax Propeller
 qon edits Spin (with PASM) and PropBasic programs, compiles them into images
 byte-identical to the Parallax compilers, downloads them over a serial port
 into the RAM or EEPROM of a Propeller P8X32A, and talks to the running program
 in a serial terminal. qonc is its compiler and loader for the command line,
 for Make and for editors.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${QON_DEB_QT_WIDGETS}, ${QON_DEB_QSCINTILLA}, ${QON_DEB_LIBZIP}, libqt6svg6, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)

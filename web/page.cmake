# The browser page as part of this build (-DVELMAR_WEB=ON): scripts/build-web builds it with Emscripten as a
# project of its own (web/CMakeLists.txt) in web/ of this build tree, every build (its own ninja does nothing
# when nothing changed). web/page/ is installed in the data folder beside the help documents; the same files are
# in web/velmar-programmer-web-VERSION.zip for a release.
set(VELMAR_WEB_BUILD_DIR ${CMAKE_BINARY_DIR}/web)
add_custom_target(web_page ALL
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-web ${VELMAR_WEB_BUILD_DIR}
    BYPRODUCTS ${VELMAR_WEB_BUILD_DIR}/page/velmar-programmer.html
    COMMENT "Building the browser page with Emscripten in ${VELMAR_WEB_BUILD_DIR}")
install(DIRECTORY ${VELMAR_WEB_BUILD_DIR}/page/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmar-programmer/web)

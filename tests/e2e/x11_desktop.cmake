# The X11 desktop's end-to-end programs: a stand-in EMR window and a probe that
# drives the X11 desktop and hotkeys directly, one JSON command per line.
pkg_check_modules(E2E_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(emr_fixture ${CMAKE_CURRENT_LIST_DIR}/emr_fixture.cpp)
target_link_libraries(emr_fixture PRIVATE PkgConfig::E2E_GTK)
add_executable(x11_probe ${CMAKE_CURRENT_LIST_DIR}/x11_probe.cpp)
target_link_libraries(x11_probe PRIVATE mivo_modules mivo_platform_linux nlohmann_json::nlohmann_json)

# `cmake --install build --prefix ~/.local` puts the program, its resources, the desktop entry and the
# icons where the desktop finds them; the program looks for share/kiv-audio-recorder/resources beside
# its bin/ folder.
include(GNUInstallDirs)
# The installed program keeps the serial OpenBLAS the build linked (see src/ml), not the system's choice.
get_filename_component(KIV_OPENBLAS_SERIAL_DIR ${KIV_OPENBLAS_SERIAL} DIRECTORY)
set_target_properties(kiv PROPERTIES INSTALL_RPATH ${KIV_OPENBLAS_SERIAL_DIR})
install(TARGETS kiv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${KIV_RESOURCES_BUILD_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kiv-audio-recorder/resources)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Desktop/org.kiv.AudioRecorder.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Icon/org.kiv.AudioRecorder.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${KIV_ICONS_BUILD_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# `cmake --install build --prefix ~/.local` puts the program, its resources, the desktop entry and the
# icons where the desktop finds them; the program looks for share/kiv-audio-recorder/resources beside
# its bin/ folder.
include(GNUInstallDirs)
install(TARGETS kiv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${KIV_RESOURCES_BUILD_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kiv-audio-recorder/resources)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Desktop/org.kiv.AudioRecorder.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Icon/org.kiv.AudioRecorder.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${KIV_ICONS_BUILD_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

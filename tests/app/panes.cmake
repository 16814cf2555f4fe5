# Tests of the inspector, the tray, the markdown view and the intents.
korvane_add_test(tst_markdownparser SOURCES tst_markdownparser.cpp LIBS korvane_panes)
korvane_add_test(tst_appintents SOURCES tst_appintents.cpp LIBS korvane_panes)
korvane_add_test(tst_thumbnailloader SOURCES tst_thumbnailloader.cpp LIBS korvane_panes)
# The fakes header declares a QObject: list it so it is run through moc.
set(pane_fixtures PaneFixtures.h PhotoFixtures.h ${CMAKE_SOURCE_DIR}/tests/model/ModelFakes.h)
korvane_add_test(tst_inspectorpane SOURCES tst_inspectorpane.cpp ${pane_fixtures} LIBS korvane_panes)
korvane_add_test(tst_phototray SOURCES tst_phototray.cpp ${pane_fixtures} LIBS korvane_panes)
# Runs the korvane program against a private session bus of its own.
korvane_add_test(tst_intentbus SOURCES tst_intentbus.cpp ${pane_fixtures} LIBS korvane_window)
add_dependencies(tst_intentbus korvane)
target_compile_definitions(tst_intentbus PRIVATE KORVANE_BINARY="$<TARGET_FILE:korvane>")
target_compile_definitions(tst_appintents PRIVATE KORVANE_DESKTOP_ENTRY="${CMAKE_SOURCE_DIR}/app/korvane.desktop")

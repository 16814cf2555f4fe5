# Tests of the inspector, the tray, the markdown view and the intents.
korvane_add_test(tst_markdownparser SOURCES tst_markdownparser.cpp LIBS korvane_panes)
korvane_add_test(tst_appintents SOURCES tst_appintents.cpp LIBS korvane_panes)
korvane_add_test(tst_thumbnailloader SOURCES tst_thumbnailloader.cpp LIBS korvane_panes)
# The fakes header declares a QObject: list it so it is run through moc.
set(pane_fixtures PaneFixtures.h PhotoFixtures.h ${CMAKE_SOURCE_DIR}/tests/model/ModelFakes.h)
korvane_add_test(tst_inspectorpane SOURCES tst_inspectorpane.cpp ${pane_fixtures} LIBS korvane_panes)
korvane_add_test(tst_phototray SOURCES tst_phototray.cpp ${pane_fixtures} LIBS korvane_panes)

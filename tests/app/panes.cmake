# Tests of the inspector, the tray, the markdown view and the intents.
korvane_add_test(tst_markdownparser SOURCES tst_markdownparser.cpp LIBS korvane_panes)
korvane_add_test(tst_appintents SOURCES tst_appintents.cpp LIBS korvane_panes)
korvane_add_test(tst_thumbnailloader SOURCES tst_thumbnailloader.cpp LIBS korvane_panes)

# The window's panes beside the conversation: the artifact inspector with its markdown view, the
# photo tray, and the intents that reach the program from outside (command line, session bus).
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)

add_library(korvane_panes STATIC
    markdown/MarkdownParser.h markdown/MarkdownParser.cpp
    markdown/MarkdownContentView.h markdown/MarkdownContentView.cpp
    markdown/SelectableText.h markdown/SelectableText.cpp
    inspector/ArtifactInspectorView.h inspector/ArtifactInspectorView.cpp
    inspector/ElidedLabel.h inspector/ElidedLabel.cpp
    intents/AppIntents.h intents/AppIntents.cpp
    intents/IntentBus.h intents/IntentBus.cpp
    tray/ThumbnailLoader.h tray/ThumbnailLoader.cpp
    tray/ImportedPhotoGridView.h tray/ImportedPhotoGridView.cpp
)
target_link_libraries(korvane_panes PUBLIC korvane_appkit korvane_model Qt6::DBus)

# The desktop's launcher entry, with the two shortcuts as its actions.
install(FILES korvane.desktop DESTINATION share/applications)

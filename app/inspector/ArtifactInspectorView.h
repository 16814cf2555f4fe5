#pragma once

#include "core/records/Artifact.h"
#include "core/records/ConversationMessage.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace korvane {

class AppModel;
class ElidedLabel;
class ImportedPhotoGridView;
class MarkdownContentView;
class SelectableText;
namespace kit {
class PlainLabel;
class SymbolView;
}

// One artifact: its kind and status, its title and its body drawn as markdown. Built by the
// inspector only.
class ArtifactDetailView : public QWidget {
    Q_OBJECT
public:
    explicit ArtifactDetailView(const Artifact &artifact, QWidget *parent = nullptr);

    const Artifact &artifact() const { return m_artifact; }
    kit::SymbolView *kindIcon() const { return m_kindIcon; }
    QString kindLabel() const;
    QString statusLabel() const;
    ElidedLabel *titleLabel() const { return m_title; }
    MarkdownContentView *body() const { return m_body; }

private:
    Artifact m_artifact;
    kit::SymbolView *m_kindIcon;
    kit::PlainLabel *m_kind;
    kit::PlainLabel *m_status;
    ElidedLabel *m_title;
    MarkdownContentView *m_body;
};

// The latest assistant reply as plain, selectable text (markers in it show as typed). Built by
// the inspector only, while there is no artifact.
class MessageArtifactView : public QWidget {
    Q_OBJECT
public:
    explicit MessageArtifactView(const ConversationMessage &message, QWidget *parent = nullptr);

    const ConversationMessage &message() const { return m_message; }
    QString caption() const;
    SelectableText *content() const { return m_content; }

private:
    ConversationMessage m_message;
    kit::PlainLabel *m_caption;
    SelectableText *m_content;
};

// The right-hand pane: a header naming what is shown, the photo tray while photos are imported,
// and one document: the selected artifact, or without any artifact the latest assistant reply.
// It keeps nothing of its own and never writes to the model; it redraws from the model whenever
// the model announces a change.
class ArtifactInspectorView : public QWidget {
    Q_OBJECT
public:
    explicit ArtifactInspectorView(AppModel &model, QWidget *parent = nullptr);

    // "Lightroom Output"'s caption and the title under it.
    QString captionText() const;
    QString headerTitle() const;
    ElidedLabel *headerTitleLabel() const { return m_headerTitle; }

    // The document shown now; at most one of the two exists.
    ArtifactDetailView *detailView() const { return m_detail; }
    MessageArtifactView *messageView() const { return m_message; }
    // The tray, while photos are imported.
    ImportedPhotoGridView *photoTray() const { return m_tray; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // The last assistant message, searched from the end.
    static std::optional<ConversationMessage> latestAssistantMessage(const QList<ConversationMessage> &messages);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void refreshTray();
    bool showsEarlierTextOf(const ConversationMessage &message) const;

    AppModel &m_model;
    kit::PlainLabel *m_caption;
    ElidedLabel *m_headerTitle;
    QScrollArea *m_scroll;
    QVBoxLayout *m_content;
    ImportedPhotoGridView *m_tray = nullptr;
    ArtifactDetailView *m_detail = nullptr;
    MessageArtifactView *m_message = nullptr;
    // While a message grows in pieces (a spoken answer's transcript), its view is rebuilt at most
    // once per interval, which grows with what a rebuild costs.
    QTimer m_growthPause;
    bool m_grownMeanwhile = false;
};

} // namespace korvane

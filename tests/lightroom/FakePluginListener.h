#pragma once

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace korvane::test {

// Stands in for the plug-in's listener: accepts one command per connection (text up to the line
// feed), records it, and hands it to the responder, which may write a reply file, or none.
class FakePluginListener : public QObject {
public:
    struct Received {
        QByteArray text;
        QJsonObject command;
        QString requestId() const { return command.value(QStringLiteral("request_id")).toString(); }
        QString action() const { return command.value(QStringLiteral("action")).toString(); }
    };
    using Responder = std::function<void(const Received &)>;

    explicit FakePluginListener(QString replyFolder) : m_replyFolder(std::move(replyFolder))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                readFrom(socket);
            }
        });
    }

    // Stops listening: from now on connections to the port are refused.
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    QList<Received> received() const { return m_received; }
    void setResponder(Responder responder) { m_responder = std::move(responder); }

    QString replyPath(const QString &requestId) const
    {
        return QDir(m_replyFolder).filePath(QStringLiteral("korvane-lightroom-%1.json").arg(requestId));
    }
    // As the plug-in does: a private file renamed into place, so the reply appears whole.
    void reply(const QString &requestId, const QJsonObject &object) const
    {
        replyText(requestId, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    }
    void replyText(const QString &requestId, const QByteArray &text) const
    {
        const QString temporary = replyPath(requestId) + QStringLiteral(".partial");
        writeInPlace(temporary, text);
        QFile::remove(replyPath(requestId));
        QFile::rename(temporary, replyPath(requestId));
    }
    // A write as it may be caught half-way: the file appears with whatever is in it so far.
    void writeInPlace(const QString &path, const QByteArray &text) const
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }

private:
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf('\n');
        if (end < 0)
            return;
        Received received{buffer.left(end), QJsonDocument::fromJson(buffer.left(end)).object()};
        m_buffers.remove(socket);
        m_received.append(received);
        if (m_responder)
            m_responder(received);
    }

    QString m_replyFolder;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Received> m_received;
    Responder m_responder;
};

} // namespace korvane::test

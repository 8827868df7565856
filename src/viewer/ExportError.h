#pragma once

#include <QString>

#include <variant>

// The error of the event export: a failure that carries its complete message for the user, or
// a stop of the export. The viewer shows a failure's text as it is and ends a stop silently.
// Plain, immutable value.
class ExportError
{
  public:
    static ExportError exportFailed(QString message) { return ExportError(std::move(message), false); }
    static ExportError cancelled() { return ExportError(QString(), true); }

    bool isCancelled() const { return m_cancelled; }
    // exportFailed: the message exactly; cancelled: "Export was cancelled.".
    QString errorDescription() const
    {
        return m_cancelled ? QStringLiteral("Export was cancelled.") : m_message;
    }
    // The generic description every error answers with.
    QString localizedDescription() const { return errorDescription(); }

    friend bool operator==(const ExportError &, const ExportError &) = default;

  private:
    ExportError(QString message, bool cancelled) : m_message(std::move(message)), m_cancelled(cancelled) {}

    QString m_message;
    bool m_cancelled = false;
};

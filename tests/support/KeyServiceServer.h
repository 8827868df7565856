#pragma once

// A key service on the loopback address, answering as the car maker's does: POST
// "/api/1/decrypt/batch" with "Authorization: Bearer TOKEN" and {"items":[…]}; each item is
// answered from the keys it was given (by wrapped key) with {"id","key"} or {"id","error"}.
// Batches of more than 30 items are refused (400), as is any other path (404) and a request
// without the token (401). On demand, from a given request on, it refuses the token (401 or 403),
// fails (500, a cut connection, an answer that is not the list of results or is far too large)
// or stalls. It counts requests and the items of each. Runs on MapTestServer's thread of its own;
// thread-safe.

#include "platform/Json.h"
#include "sample/SampleFootage.h"
#include "support/MapTestServer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <vector>

class KeyServiceServer
{
  public:
    enum class Failure {
        none,
        refuse401,
        refuse403,
        error500,
        cutConnection, // hangs up after a few bytes of its answer
        notJson,       // 200 with a body that is not JSON
        wrongShape,    // 200 with JSON that is not a list of results
        hugeAnswer,    // 200 with an answer of megabytes
        stall          // answers after two minutes
    };

    explicit KeyServiceServer(QByteArray token)
        : m_token(std::move(token)),
          m_server([this](const MapTestServer::Request &request) { return answer(request); })
    {
    }

    QString base() const { return m_server.base(); }

    // The keys it unwraps, by wrapped key.
    void addKeys(const std::vector<sample::EncryptedFileKey> &keys)
    {
        std::lock_guard lock(m_mutex);
        for (const sample::EncryptedFileKey &key : keys)
            m_keys.insert(key.wrappedKey, key.key);
    }
    // Answers this key for a wrapped key from now on (a wrong one, bytes that are not a key, or
    // the right one for an item it answered with an error so far).
    void answerKey(const QByteArray &wrappedKey, const QByteArray &key)
    {
        std::lock_guard lock(m_mutex);
        m_errors.remove(wrappedKey);
        m_keys.insert(wrappedKey, key);
    }
    // Answers the item of this wrapped key with an error.
    void answerError(const QByteArray &wrappedKey, const QString &error)
    {
        std::lock_guard lock(m_mutex);
        m_errors.insert(wrappedKey, error);
    }
    // From request `fromRequest` (1 the first) on, answers with the failure.
    void failFrom(int fromRequest, Failure failure)
    {
        std::lock_guard lock(m_mutex);
        m_failFrom = fromRequest;
        m_failure = failure;
    }
    // Every answer waits until release() (MapTestServer::hold).
    void hold() { m_server.hold(); }
    void release() { m_server.release(); }

    int requests() const { return m_server.requests(); }
    // The items of each batch it answered or refused, in order.
    std::vector<int> batchSizes() const
    {
        std::lock_guard lock(m_mutex);
        return m_batchSizes;
    }
    std::vector<MapTestServer::Request> seen() const { return m_server.seen(); }

  private:
    static MapTestServer::Reply jsonReply(int status, const Json &body)
    {
        MapTestServer::Reply reply;
        reply.status = status;
        reply.headers = {{"Content-Type", "application/json"}};
        reply.body = json::dump(body);
        return reply;
    }

    MapTestServer::Reply answer(const MapTestServer::Request &request)
    {
        std::lock_guard lock(m_mutex);
        ++m_answered;
        if (request.method != "POST" || request.path != "/api/1/decrypt/batch")
            return jsonReply(404, Json{{"error", "not found"}});
        if (m_failure != Failure::none && m_answered >= m_failFrom) {
            switch (m_failure) {
            case Failure::refuse401:
                return jsonReply(401, Json{{"error", "token expired"}});
            case Failure::refuse403:
                return jsonReply(403, Json{{"error", "forbidden"}});
            case Failure::error500:
                return jsonReply(500, Json{{"error", "internal error"}});
            case Failure::cutConnection: {
                MapTestServer::Reply cut = jsonReply(200, Json{{"results", Json::array()}});
                cut.cutAfterBytes = 3;
                return cut;
            }
            case Failure::notJson: {
                MapTestServer::Reply page;
                page.headers = {{"Content-Type", "text/html"}};
                page.body = "<html><body>Sign in</body></html>";
                return page;
            }
            case Failure::wrongShape:
                return jsonReply(200, Json{{"keys", Json::array()}});
            case Failure::hugeAnswer: {
                MapTestServer::Reply huge;
                huge.endlessBytes = 8 * 1024 * 1024;
                return huge;
            }
            case Failure::stall: {
                MapTestServer::Reply late = jsonReply(200, Json{{"results", Json::array()}});
                late.delayMs = 120000;
                return late;
            }
            case Failure::none:
                break;
            }
        }
        if (request.headers.value("authorization") != "Bearer " + m_token)
            return jsonReply(401, Json{{"error", "unauthorized"}});
        const std::optional<Json> document = json::parse(request.body);
        if (!document || !document->is_object() || !document->contains("items") ||
            !(*document)["items"].is_array())
            return jsonReply(400, Json{{"error", "bad request"}});
        const Json &items = (*document)["items"];
        m_batchSizes.push_back(int(items.size()));
        if (items.size() > 30)
            return jsonReply(400, Json{{"error", "too many items"}});
        Json results = Json::array();
        for (const Json &item : items) {
            Json result = Json::object();
            result["id"] = item.value("id", Json());
            const QByteArray wrapped =
                QByteArray::fromBase64(QByteArray::fromStdString(item.value("wrapped_key", "")));
            if (m_errors.contains(wrapped)) {
                result["key"] = nullptr;
                result["error"] = m_errors.value(wrapped).toStdString();
            } else if (m_keys.contains(wrapped)) {
                result["key"] = m_keys.value(wrapped).toBase64().toStdString();
                result["error"] = nullptr;
            } else {
                result["key"] = nullptr;
                result["error"] = "unknown key";
            }
            results.push_back(std::move(result));
        }
        return jsonReply(200, Json{{"results", std::move(results)}});
    }

    const QByteArray m_token;
    mutable std::mutex m_mutex; // guards everything below; answer() runs on the server's thread
    QHash<QByteArray, QByteArray> m_keys;
    QHash<QByteArray, QString> m_errors;
    Failure m_failure = Failure::none;
    int m_failFrom = 1;
    int m_answered = 0;
    std::vector<int> m_batchSizes;
    MapTestServer m_server; // last: stops before the state its handler uses goes
};

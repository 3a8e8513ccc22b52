/*
 * Builds response heads as bytes from a status and a list of fields. A refusal takes the same
 * path, with its fields chosen here.
 */
#include "app/remote/http/http_response.h"

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

} // namespace

QByteArray responseHead(int status, const HttpFields &fields)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : fields)
        head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

QByteArray refusalHead(int status)
{
    // The zero length tells the client that no body follows, so it need not wait for the
    // connection to close.
    HttpFields fields{{"Content-Length", "0"}, {"Connection", "close"}};
    if (status == 405)
        fields.emplaceBack("Allow", "GET");
    return responseHead(status, fields);
}

/*
 * Runs a small HTTP server, written in Python and held here as text, as a separate process that
 * plays either an origin with chosen behaviours or a forwarding proxy. Start writes the script
 * into a fresh directory and launches it through PeerProcess; the script appends each request head
 * to a file there, and Requests splits that file again. The directory path links the two sides, so
 * Requests and Log have something to read only after Start.
 */
#include "tests/support/PythonHttpPeer.h"

#include <fstream>
#include <sstream>

namespace qnd_test {
namespace {

char const kScript[] = R"PY(
import socket, sys, threading, time

ip, port, mode, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
log_lock = threading.Lock()
served = {}

def pattern(start, end):
    return bytes(((i % 251) ^ ((i // 251) & 0xFF)) for i in range(start, end))

def read_request(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        piece = conn.recv(65536)
        if not piece:
            return None
        data += piece
    head = data.split(b'\r\n\r\n', 1)[0].decode('latin-1')
    with log_lock:
        with open(log_path, 'a') as log:
            log.write(head.replace('\r\n', '\n') + '\n\x1e\n')
    lines = head.split('\r\n')
    headers = {}
    for line in lines[1:]:
        if ':' in line:
            k, v = line.split(':', 1)
            headers[k.strip().lower()] = v.strip()
    return lines[0].split(' ')[1], headers

def send(conn, status, headers, body=b''):
    text = 'HTTP/1.1 %s\r\n' % status + ''.join('%s: %s\r\n' % h for h in headers) + '\r\n'
    conn.sendall(text.encode('latin-1') + body)

def source(conn, target, headers):
    parts = target.split('?')[0].split('/')
    kind = parts[1]
    if kind == 'redirect':
        k = int(parts[2]); rest = '/'.join(parts[3:])
        where = '/redirect/%d/%s' % (k - 1, rest) if k > 0 else '/' + rest
        send(conn, '302 Found', [('Location', 'http://%s:%d%s' % (ip, port, where)),
                                 ('Content-Length', '0'), ('Connection', 'close')])
        return
    if kind == 'status':
        body = b'no such thing'
        send(conn, '%s Nope' % parts[2], [('Content-Type', 'text/html'),
                                           ('Content-Length', str(len(body))),
                                           ('Connection', 'close')], body)
        return
    if kind == 'stall':
        time.sleep(60)
        return
    if kind == 'failafter':
        # served as /plain/<n> for the first <k> requests of this target, then <code> with a page
        with log_lock:
            served[target] = served.get(target, 0) + 1
            count = served[target]
        if count > int(parts[2]):
            body = b'<html><body>gone</body></html>'
            send(conn, '%s Gone' % parts[3], [('Content-Type', 'text/html'),
                                               ('Content-Length', str(len(body))),
                                               ('Connection', 'close')], body)
            return
        parts = ['', 'plain', parts[4]]
        kind = 'plain'
    n = int(parts[2])
    kind_type = [('Content-Type', 'audio/mpeg'), ('Connection', 'close')]
    if kind == 'plain':
        first = 0
        rng = headers.get('range', '')
        if rng.startswith('bytes=') and rng.endswith('-'):
            first = int(rng[6:-1])
        if first > 0:
            send(conn, '206 Partial Content', kind_type + [
                ('Content-Length', str(n - first)),
                ('Content-Range', 'bytes %d-%d/%d' % (first, n - 1, n))])
        else:
            send(conn, '200 OK', kind_type + [('Content-Length', str(n))])
        for at in range(first, n, 65536):
            conn.sendall(pattern(at, min(n, at + 65536)))
    elif kind == 'norange':
        send(conn, '200 OK', kind_type + [('Content-Length', str(n))])
        for at in range(0, n, 65536):
            conn.sendall(pattern(at, min(n, at + 65536)))
    elif kind == 'chunked':
        send(conn, '200 OK', kind_type + [('Transfer-Encoding', 'chunked')])
        for at in range(0, n, 1000):
            piece = pattern(at, min(n, at + 1000))
            conn.sendall(b'%x\r\n' % len(piece) + piece + b'\r\n')
        conn.sendall(b'0\r\n\r\n')
    elif kind == 'close':
        send(conn, '200 OK', kind_type)
        conn.sendall(pattern(0, n))
    elif kind == 'stallbody':
        send(conn, '200 OK', kind_type + [('Content-Length', str(n))])
        conn.sendall(pattern(0, 1000))
        time.sleep(60)

def proxy(conn, target, headers):
    rest = target[len('http://'):]
    authority, path = rest.split('/', 1)
    host, p = authority.split(':') if ':' in authority else (authority, '80')
    upstream = socket.create_connection((host, int(p)), timeout=10)
    lines = ['GET /%s HTTP/1.1' % path] + ['%s: %s' % (k, v) for k, v in headers.items()]
    upstream.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode('latin-1'))
    while True:
        piece = upstream.recv(65536)
        if not piece:
            break
        conn.sendall(piece)
    upstream.close()

def serve(conn):
    try:
        request = read_request(conn)
        if request:
            (proxy if mode == 'proxy' else source)(conn, request[0], request[1])
    except Exception as error:
        sys.stderr.write('peer: %r\n' % (error,))
        sys.stderr.flush()
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except Exception:
            pass
        conn.close()

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((ip, port))
listener.listen(64)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

}  // namespace

// Nothing runs yet. The host pointer is only handed on by Start, so the object it names must still
// exist then; null means the test's own network namespace.
PythonHttpPeer::PythonHttpPeer(std::string const& ip, int port, bool proxy, PeerHost const* host)
    : ip_(ip), port_(port), proxy_(proxy), host_(host) {}

// The process is stopped first because it writes its log and request file into the directory.
// Without a Start both calls do nothing: there is no process id, and RemoveTempDir ignores an
// empty path.
PythonHttpPeer::~PythonHttpPeer() {
    process_.Stop();
    RemoveTempDir(dir_);
}

bool PythonHttpPeer::Start() {
    dir_ = MakeTempDir("qnd-pyhttp");
    if (dir_.empty()) {
        error_ = "mkdtemp failed";
        return false;
    }
    std::string script = dir_ + "/peer.py";
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before Python opens it.
    std::ofstream(script.c_str()) << kScript;
    // The arguments follow the order in which the script reads sys.argv. The empty path makes
    // readiness a bare TCP connection: it closes without sending anything, so the script logs no
    // request for it and Requests holds just what clients sent.
    if (!process_.Start({"python3", script, ip_, std::to_string(port_), proxy_ ? "proxy" : "source",
                         dir_ + "/requests"},
                        host_, dir_ + "/out.log", ip_, port_, std::string(), 10000)) {
        // The directory stays after a failure, so Log can still show what Python printed; the
        // destructor removes it.
        error_ = process_.Error();
        return false;
    }
    return true;
}

// The script logs a request head before it answers, so a client that has received an answer finds
// its request here. Line ends are plain newlines, and a missing file gives an empty list.
std::vector<std::string> PythonHttpPeer::Requests() const {
    std::ifstream in((dir_ + "/requests").c_str());
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> out;
    std::string text = all.str();
    std::string::size_type at = 0;
    for (;;) {
        // Each head is followed by a three-character separator. With "GET /a" at 0 the separator
        // is found at 6 and the next head begins at 9. A last record still without its separator
        // is left out.
        std::string::size_type end = text.find("\n\x1e\n", at);
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end + 3;
    }
    return out;
}

// Holds both output streams of the script, including the "peer:" lines it prints when serving a
// connection raises an exception.
std::string PythonHttpPeer::Log() const {
    return ReadTextFile(dir_ + "/out.log");
}

// There is no slash at the end, so callers append a target that begins with one, such as
// /plain/1000.
std::string PythonHttpPeer::Base() const {
    return "http://" + ip_ + ":" + std::to_string(port_);
}

}  // namespace qnd_test

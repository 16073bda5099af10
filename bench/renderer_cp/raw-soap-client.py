# The raw-socket SOAP client of the benchmarks: the same request bytes (read from standard
# input) on a fresh connection each time, the answer read to its end; prints one latency in
# microseconds per line. Exits 2 on an answer that is not 200.
#   python3 raw-soap-client.py <ip> <port> <count> < request
import socket, sys, time
ip, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
req = sys.stdin.buffer.read()
out = []
for _ in range(count):
    t = time.perf_counter()
    s = socket.create_connection((ip, port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(req)
    data = b''
    while True:
        d = s.recv(65536)
        if not d: break
        data += d
    s.close()
    if not data.startswith(b'HTTP/1.1 200'): sys.exit(2)
    out.append((time.perf_counter() - t) * 1e6)
print('\n'.join('%.1f' % v for v in out))

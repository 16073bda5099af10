#ifndef QND_EXAMPLES_BROWSE_SERVERS_H
#define QND_EXAMPLES_BROWSE_SERVERS_H

// The browse step of the example: with control and eventing and the server control point
// started, every media server that discovery has found is browsed. For each one the root's
// containers are printed, then the first items of the first container (title, class, resource
// URI and protocolInfo). Waits are bounded; a server that does not answer is skipped.

/// Browses every known media server and prints what it holds; `items` items per container.
void BrowseMediaServers(int items);

#endif

#ifndef QND_CONTROL_CPUTILSARGUMENT_H
#define QND_CONTROL_CPUTILSARGUMENT_H

#include <list>
#include <string>

namespace qnd_upnp {
namespace cp_utils {

/// A name and a value: an input or output argument of an action, or an evented variable.
struct CPUtilsArgument {
    std::string m_name;   ///< argument or variable name, as in the document (prefix included)
    std::string m_value;  ///< its value
};

/// Arguments in the order they are sent, or in document order.
typedef std::list<CPUtilsArgument> CPUtilsArgumentList;

}  // namespace cp_utils
}  // namespace qnd_upnp

#endif

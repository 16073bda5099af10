#!/usr/bin/env python3
# Reads a DIDL-Lite document (or one argument of a SOAP request) with ElementTree and prints
# what it found, one line per element, every text as hex of its UTF-8 bytes:
#   I <attributes>              an item of the document
#   E <name> <text> <attributes> a child element of the item before
#   X <name> <text> <attributes> a child of DIDL-Lite that is no item
#   A <text>                     (soap mode) the argument's text
#   T <path> <text> <attributes> (tree mode) every element of any document, its path the tags
#                                from the root joined by '/'
# attributes: name=hex pairs separated by ','. Namespaces are printed as the usual prefixes.
#   read-didl.py didl <file>
#   read-didl.py soap <file> <argument>
#   read-didl.py tree <file>
import sys
import xml.etree.ElementTree as ET

PREFIXES = {
    'urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/': '',
    'http://purl.org/dc/elements/1.1/': 'dc',
    'urn:schemas-upnp-org:metadata-1-0/upnp/': 'upnp',
    'urn:schemas-dlna-org:metadata-1-0/': 'dlna',
}


def qualified(name, extension):
    if not name.startswith('{'):
        return name
    uri, local = name[1:].split('}', 1)
    prefix = 'qor' if uri == extension else PREFIXES.get(uri)
    if prefix is None:
        raise SystemExit('unknown namespace ' + uri)
    return prefix + ':' + local if prefix else local


def hexed(text):
    return (text or '').encode('utf-8').hex()


def attrs(element, extension):
    return ','.join(qualified(k, extension) + '=' + hexed(v) for k, v in element.attrib.items())


def tree(element, path):
    here = path + '/' + element.tag if path else element.tag
    attributes = ','.join(k + '=' + hexed(v) for k, v in element.attrib.items())
    print('T', here, hexed(element.text), attributes)
    for child in element:
        tree(child, here)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    data = open(path, 'rb').read()
    if mode == 'tree':
        tree(ET.fromstring(data), '')
        return
    if mode == 'soap':
        body = data.split(b'\r\n\r\n', 1)[1]
        root = ET.fromstring(body)
        for element in root.iter():
            if element.tag.split('}')[-1] == sys.argv[3]:
                print('A', hexed(element.text))
                return
        raise SystemExit('no argument ' + sys.argv[3])
    extension = sys.argv[3] if len(sys.argv) > 3 else ''
    root = ET.fromstring(data)
    if qualified(root.tag, extension) != 'DIDL-Lite':
        raise SystemExit('root is ' + root.tag)
    for child in root:
        name = qualified(child.tag, extension)
        if name == 'item':
            print('I', attrs(child, extension))
            for part in child:
                print('E', qualified(part.tag, extension), hexed(part.text), attrs(part, extension))
        else:
            print('X', name, hexed(child.text), attrs(child, extension))


main()

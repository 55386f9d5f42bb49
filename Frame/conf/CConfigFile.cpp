#include "conf/CConfigFile.h"

#include <tinyxml.h>

std::string CConfigFile::Trimmed(const std::string& s)
{
    const char* set = "\t \r\n";
    const size_t b = s.find_first_not_of(set);
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(set);
    return s.substr(b, e - b + 1);
}

CConfigFile::CConfigFile() = default;
CConfigFile::~CConfigFile() = default;

bool CConfigFile::Load(const std::string& path)
{
    auto doc = std::make_unique<TiXmlDocument>();
    if (!doc->LoadFile(path.c_str()) || !doc->RootElement()) {
        m_doc.reset();
        return false;
    }
    m_doc = std::move(doc);
    return true;
}

bool CConfigFile::Value(const char* key, std::string& out) const
{
    if (!m_doc)
        return false;
    const TiXmlElement* root = m_doc->FirstChildElement("XMLCONFIG");
    if (!root)
        return false;
    const TiXmlElement* e = root->FirstChildElement(key);
    if (!e)
        return false;
    const TiXmlNode* first = e->FirstChild();
    if (!first || !first->ToText())
        return false;
    out = Trimmed(first->ToText()->ValueStr());
    return true;
}

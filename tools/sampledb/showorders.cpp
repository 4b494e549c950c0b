#include "showorders.h"

#include <QString>

#include "platform/text.h"

namespace sampledb {

// One row per document, selectable with a click (order.js); the first column numbers them.
// List levels show their rows inline, separated by the level's delimiter.
QByteArray showOrdersXsl() {
    static const char* text = R"XSL(<?xml version="1.0" encoding="windows-1251"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/">
<html><body>
<xsl:variable name="top" select="LIST/structure/fld"/>
<div class="listTitle">Замовлення документів</div>
<table class="list" id="List" cellspacing="0">
<tr class="TbHead"><td class="num">№</td>
<xsl:for-each select="$top/fld"><td><xsl:value-of select="@Caption"/></td></xsl:for-each>
</tr>
<xsl:for-each select="LIST/data/*/item">
<xsl:variable name="item" select="."/>
<tr class="item" onclick="SelectItem(this)"><td class="num"><xsl:value-of select="position()"/></td>
<xsl:for-each select="$top/fld">
<xsl:variable name="n" select="@name"/>
<xsl:variable name="lvl" select="."/>
<td class="TbData">
<xsl:choose>
<xsl:when test="fld">
<xsl:for-each select="$item/*[name()=$n]/item">
<xsl:variable name="it" select="."/>
<xsl:if test="position() &gt; 1"><xsl:value-of select="$lvl/@delimiter"/></xsl:if>
<xsl:for-each select="$lvl/fld"><xsl:variable name="m" select="@name"/><xsl:if test="position() &gt; 1"><xsl:text> </xsl:text></xsl:if><xsl:value-of select="$it/*[name()=$m]"/></xsl:for-each>
</xsl:for-each>
</xsl:when>
<xsl:otherwise><xsl:value-of select="$item/*[name()=$n]"/></xsl:otherwise>
</xsl:choose>
</td>
</xsl:for-each>
</tr>
</xsl:for-each>
</table>
</body></html>
</xsl:template>
</xsl:stylesheet>
)XSL";
    return platform::encode(
        QString::fromUtf8(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

}  // namespace sampledb

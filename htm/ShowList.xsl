<?xml version="1.0" encoding="windows-1251"?>
<!-- The print list: one row per document, one column per shown field of the structure;
     a list level shows its rows inline (ShowType 1) or as a table inside the cell. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>

<xsl:template match="/">
<html><body>
<xsl:variable name="top" select="LIST/structure/fld"/>
<div class="listTitle"><xsl:value-of select="$top/@Caption"/></div>
<table class="list" id="List" cellspacing="0">
<tr class="TbHead"><td class="num">№</td>
<xsl:for-each select="$top/fld"><td><xsl:value-of select="@Caption"/></td></xsl:for-each>
</tr>
<xsl:for-each select="LIST/data/*/item">
<tr class="item"><td class="num"><xsl:value-of select="position()"/></td>
<xsl:call-template name="cells"><xsl:with-param name="struct" select="$top"/><xsl:with-param name="item" select="."/></xsl:call-template>
</tr>
</xsl:for-each>
</table>
</body></html>
</xsl:template>

<xsl:template name="cells">
<xsl:param name="struct"/><xsl:param name="item"/>
<xsl:for-each select="$struct/fld">
<xsl:variable name="n" select="@name"/>
<td class="TbData">
<xsl:choose>
<xsl:when test="fld"><xsl:call-template name="sublevel"><xsl:with-param name="struct" select="."/><xsl:with-param name="node" select="$item/*[name()=$n]"/></xsl:call-template></xsl:when>
<xsl:otherwise><xsl:value-of select="$item/*[name()=$n]"/></xsl:otherwise>
</xsl:choose>
</td>
</xsl:for-each>
</xsl:template>

<xsl:template name="sublevel">
<xsl:param name="struct"/><xsl:param name="node"/>
<xsl:choose>
<xsl:when test="$struct/@ShowType = '1'">
<xsl:for-each select="$node/item">
<xsl:variable name="it" select="."/>
<xsl:if test="position() &gt; 1"><xsl:value-of select="$struct/@delimiter"/></xsl:if>
<xsl:for-each select="$struct/fld"><xsl:variable name="n" select="@name"/><xsl:if test="position() &gt; 1"><xsl:text> </xsl:text></xsl:if><xsl:value-of select="$it/*[name()=$n]"/></xsl:for-each>
</xsl:for-each>
</xsl:when>
<xsl:otherwise>
<table class="sublist" cellspacing="0">
<xsl:for-each select="$node/item"><tr><xsl:call-template name="cells"><xsl:with-param name="struct" select="$struct"/><xsl:with-param name="item" select="."/></xsl:call-template></tr></xsl:for-each>
</table>
</xsl:otherwise>
</xsl:choose>
</xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="windows-1251"?>
<!-- The print options: for every fld of the structure an element with the fld's id holding
     the check box chbox1 (shown) and, for a list level, the list box c1 (how it is shown). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/">
<html><body>
<div class="listTitle">Поля друку</div>
<xsl:apply-templates select="LIST/structure/fld"/>
</body></html>
</xsl:template>
<xsl:template match="fld">
<div class="opt" id="{@id}" style="margin-left: {16 * (count(ancestor::fld))}px">
<label><input type="checkbox" name="chbox1"><xsl:if test="@visible = 'true'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input>
<xsl:text> </xsl:text><xsl:value-of select="@Caption"/></label>
<xsl:if test="fld">
<xsl:text> </xsl:text>
<select name="c1">
<option value="1"><xsl:if test="@ShowType = '1'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>рядком</option>
<option value="2"><xsl:if test="@ShowType != '1'"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>таблицею</option>
</select>
</xsl:if>
</div>
<xsl:apply-templates select="fld"/>
</xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="windows-1251"?>
<!-- The order options and the details files (any root): the program block as text, a text box for every customer field with a
     caption, a group of option buttons for every "Radio" field; controls named by the field. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:template match="/">
<html><body>
<div class="listTitle"><xsl:value-of select="/*/@Caption"/></div>
<xsl:for-each select="/*/*">
<fieldset class="group"><legend><xsl:value-of select="@Caption"/></legend>
<table class="form">
<xsl:for-each select="*">
<xsl:choose>
<xsl:when test="@ControlType = 'Radio'">
<xsl:variable name="f" select="."/>
<tr><td class="label"><xsl:value-of select="@Caption"/></td><td>
<xsl:for-each select="o"><label><input type="radio" name="{name($f)}" value="{position()}"><xsl:if test="position() = number($f/@Value)"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input><xsl:value-of select="."/></label><br/></xsl:for-each>
</td></tr>
</xsl:when>
<xsl:when test="@Caption and name(..) != 'a'">
<tr><td class="label"><xsl:value-of select="@Caption"/></td><td><input type="text" class="edit" name="{name()}" id="{name()}" value="{.}"/></td></tr>
</xsl:when>
<xsl:when test="@Caption">
<tr><td class="label"><xsl:value-of select="@Caption"/></td><td><span id="{name()}"><xsl:value-of select="."/></span></td></tr>
</xsl:when>
</xsl:choose>
</xsl:for-each>
</table></fieldset>
</xsl:for-each>
</body></html>
</xsl:template>
</xsl:stylesheet>

// Rows of a list table that hold documents (not the heading row).
function itemRows(table) {
    var out = [];
    if (!table) return out;
    var rows = table.getElementsByTagName('tr');
    for (var i = 0; i < rows.length; i++)
        if (hasClass(rows[i], 'item') && rows[i].parentNode.parentNode === table) out.push(rows[i]);
    if (out.length === 0)
        for (var j = 0; j < rows.length; j++) if (hasClass(rows[j], 'item')) out.push(rows[j]);
    return out;
}

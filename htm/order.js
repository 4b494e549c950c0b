// The order list's rows: a click selects a row (List.CurrentItem), the toolbar's delete
// command removes the selected one.
function listTable() { return document.getElementById('List'); }

function SelectItem(row) {
    var list = listTable();
    if (!list) return;
    if (list.CurrentItem) UnselectItem(list.CurrentItem);
    list.CurrentItem = row;
    addClass(row, 'selected');
}

function UnselectItem(item) {
    if (item) removeClass(item, 'selected');
}

function DeleteCurrentItem() {
    var list = listTable();
    if (!list || !list.CurrentItem) return false;
    var row = list.CurrentItem;
    list.CurrentItem = null;
    row.parentNode.removeChild(row);
    renumber(list);
    return true;
}

// The numbers of the rows that remain, from 1.
function renumber(list) {
    var rows = itemRows(list);
    for (var i = 0; i < rows.length; i++) {
        var cell = rows[i].cells[0];
        if (cell && hasClass(cell, 'num')) cell.innerHTML = String(i + 1);
    }
}

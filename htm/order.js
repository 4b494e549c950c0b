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

// A click anywhere in a row selects it; rows of a page read from an order file carry no
// handlers of their own.
document.addEventListener('click', function (e) {
    var list = listTable();
    var el = e.target;
    while (el && el !== list && !(el.tagName == 'TR' && hasClass(el, 'item'))) el = el.parentNode;
    if (el && el !== list && list && list.contains(el) && list.CurrentItem !== el) SelectItem(el);
});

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

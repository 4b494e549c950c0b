// Class name helpers of the program's pages.
function hasClass(el, name) {
    return (' ' + (el.className || '') + ' ').indexOf(' ' + name + ' ') >= 0;
}
function addClass(el, name) {
    if (!hasClass(el, name)) el.className = ((el.className || '') + ' ' + name).replace(/^\s+/, '');
}
function removeClass(el, name) {
    el.className = (' ' + (el.className || '') + ' ').replace(' ' + name + ' ', ' ')
        .replace(/^\s+|\s+$/g, '');
}

// Weekday headings of the month and week grids: each keeps its whole name
// and gets a short form, its first three letters, which the style sheet
// shows instead on a narrow screen, so that all headings are short there
// rather than some whole and some cut. The short form names the whole day
// for assistive technology.
'use strict';

(function () {
  function shorten(cell) {
    const name = cell.textContent.trim();
    if (!name || cell.querySelector('.weekday-short')) return;
    const whole = document.createElement('span');
    whole.className = 'weekday-long';
    whole.textContent = name;
    const short = document.createElement('abbr');
    short.className = 'weekday-short';
    short.title = name;
    short.textContent = Array.from(name).slice(0, 3).join('');
    cell.replaceChildren(whole, short);
  }

  document.addEventListener('DOMContentLoaded', () => {
    document.querySelectorAll('table.calMonth thead th').forEach(shorten);
  });
})();

// The GPS places of the index page: each place's "Refresh" link shows
// another image of its cell (./index.html?act=refresh), which the gallery
// keeps as the cell's image from then on.
'use strict';

(function () {
  async function refresh(row) {
    const query = 'act=refresh&currid=' + encodeURIComponent(row.dataset.currid || '') +
                  '&longitude=' + encodeURIComponent(row.dataset.longitude || '') +
                  '&latitude=' + encodeURIComponent(row.dataset.latitude || '');
    const response = await fetch('./index.html?' + query, { credentials: 'same-origin' });
    const reply = JSON.parse(await response.text());
    if (!reply || reply.src === '1' || !reply.currid) return;
    row.dataset.currid = reply.currid;
    const image = row.querySelector('img');
    if (image) image.src = reply.src;
  }

  document.addEventListener('click', (event) => {
    const link = event.target.closest('a.gps-refresh');
    if (!link) return;
    const row = link.closest('.gps-place');
    if (!row) return;
    event.preventDefault();
    refresh(row).catch(() => {});
  });
})();

// The photo box: fills the tag and album choices from the page's own lists,
// lets new tags be typed in, and saves the form in the background.
'use strict';

(function () {
  function parse(text, fallback) {
    try { return JSON.parse(text); } catch (e) { return fallback; }
  }

  // data-value holds the current choices; tags as {"id":"~~7~~"}, albums as "4".
  function fillSelect(select, isTags) {
    const options = parse(select.dataset.options || '[]', []);
    const chosen = parse(select.dataset.value || '[]', []).map(
      (v) => (typeof v === 'object' && v !== null ? String(v.id) : String(v)));
    for (const o of options) {
      const option = document.createElement('option');
      option.value = isTags ? `~~${o.id}~~` : String(o.id);
      option.textContent = o.name;
      option.selected = chosen.includes(option.value);
      select.appendChild(option);
    }
  }

  function addTagInput(select) {
    const input = document.createElement('input');
    input.type = 'text';
    input.id = 'photoNewTag';
    input.placeholder = select.dataset.newTag || 'New tag';
    input.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      const name = input.value.trim();
      if (!name) return;
      const option = document.createElement('option');
      option.value = name;  // a new tag travels by its name
      option.textContent = name;
      option.selected = true;
      select.appendChild(option);
      input.value = '';
    });
    select.parentNode.appendChild(input);
  }

  function say(answer, text, saved) {
    answer.textContent = text;
    answer.className = 'photo-answer ' + (saved ? 'saved' : 'failed');
  }

  function init() {
    const form = document.getElementById('photoForm');
    if (!form) return;
    const tags = document.getElementById('photoTags');
    if (tags) {
      fillSelect(tags, true);
      addTagInput(tags);
    }
    for (const id of ['photoAlbums', 'photoRepresents']) {
      const select = document.getElementById(id);
      if (select) fillSelect(select, false);
    }
    const answer = document.getElementById('photoAnswer');
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const body = new URLSearchParams(new FormData(form));
      answer.textContent = '…';
      fetch(form.action, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: body.toString(),
      })
        .then((response) => response.text())
        .then((text) => {
          if (text.trim() === 'ok') {
            say(answer, answer.dataset.saved || 'Saved', true);
          } else {
            const shown = new DOMParser().parseFromString(text, 'text/html').body.textContent;
            say(answer, shown.trim() || 'Not saved', false);
          }
        })
        .catch(() => say(answer, 'Not saved', false));
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();

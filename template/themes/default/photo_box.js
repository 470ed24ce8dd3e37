// The photo box: fills the tag and album choices from the page's own lists,
// lets new tags be typed in, and saves the form in the background.
(function () {
  'use strict';

  function parse(text, fallback) {
    try { return JSON.parse(text); } catch (e) { return fallback; }
  }

  // data-value holds the current choices; tags as {"id":"~~7~~"}, albums as "4".
  function fillSelect(select, isTags) {
    var options = parse(select.getAttribute('data-options') || '[]', []);
    var chosen = parse(select.getAttribute('data-value') || '[]', []).map(function (v) {
      return typeof v === 'object' && v !== null ? String(v.id) : String(v);
    });
    options.forEach(function (o) {
      var option = document.createElement('option');
      option.value = isTags ? '~~' + o.id + '~~' : String(o.id);
      option.textContent = o.name;
      option.selected = chosen.indexOf(option.value) !== -1;
      select.appendChild(option);
    });
  }

  function addTagInput(select) {
    var input = document.createElement('input');
    input.type = 'text';
    input.id = 'photoNewTag';
    input.placeholder = select.getAttribute('data-new-tag') || 'New tag';
    input.addEventListener('keydown', function (event) {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      var name = input.value.trim();
      if (!name) return;
      var option = document.createElement('option');
      option.value = name;  // a new tag travels by its name
      option.textContent = name;
      option.selected = true;
      select.appendChild(option);
      input.value = '';
    });
    select.parentNode.appendChild(input);
  }

  function init() {
    var form = document.getElementById('photoForm');
    if (!form) return;
    var tags = document.getElementById('photoTags');
    if (tags) { fillSelect(tags, true); addTagInput(tags); }
    ['photoAlbums', 'photoRepresents'].forEach(function (id) {
      var select = document.getElementById(id);
      if (select) fillSelect(select, false);
    });
    var answer = document.getElementById('photoAnswer');
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      var body = new URLSearchParams(new FormData(form));
      answer.textContent = '…';
      fetch(form.action, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: body.toString()
      }).then(function (response) { return response.text(); }).then(function (text) {
        if (text.trim() === 'ok') {
          answer.textContent = answer.getAttribute('data-saved') || 'Saved';
          answer.className = 'photo-answer saved';
        } else {
          var shown = new DOMParser().parseFromString(text, 'text/html').body.textContent;
          answer.textContent = shown.trim() || 'Not saved';
          answer.className = 'photo-answer failed';
        }
      }).catch(function () {
        answer.textContent = 'Not saved';
        answer.className = 'photo-answer failed';
      });
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();

// Scripts of the administration pages: the dashboard's storage size, the
// read-only guard of every form, drag sorting of albums and images, the
// folder browser and the import with its progress, the file upload.
'use strict';

(function () {
  const body = document.body;

  function readOnly() {
    return body && body.dataset.readonly && body.dataset.readonly !== '0';
  }

  // The error box of the page, shown with the read-only text.
  function showReadOnly() {
    const box = document.querySelector('.readonly-errors');
    if (!box) return;
    if (!box.innerHTML.trim()) {
      const text = body.dataset.readonlyText || 'Attempt to write a readonly database';
      const list = document.createElement('ul');
      const item = document.createElement('li');
      item.textContent = text;
      list.appendChild(item);
      box.appendChild(list);
    }
    box.hidden = false;
    box.scrollIntoView({ block: 'nearest' });
  }

  function guardForms() {
    for (const form of document.querySelectorAll('form')) {
      form.addEventListener('submit', (event) => {
        if (readOnly()) {
          event.preventDefault();
          showReadOnly();
        }
      });
    }
  }

  function loadStorage() {
    const slot = document.getElementById('storageUsed');
    if (!slot) return;
    fetch(slot.dataset.src, { credentials: 'same-origin' })
      .then((r) => r.text())
      .then((text) => { slot.textContent = text; })
      .catch(() => { slot.textContent = '?'; });
  }

  window.GalleryAdmin = { readOnly, showReadOnly };

  document.addEventListener('DOMContentLoaded', () => {
    guardForms();
    loadStorage();
  });
})();

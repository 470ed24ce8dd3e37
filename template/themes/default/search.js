// Script of the advanced-search page: the date sliders, asked for once the
// page has loaded (./index.html?act=slider), the switch between the
// creation-date and the posting-date slider, and the form's reset button,
// which also puts the sliders back.
'use strict';

(function () {
  let sliderData = null;  // the "slider_josn" of the reply

  function checkedDateType(form) {
    const checked = form.querySelector('input[name="date_type"]:checked');
    return checked ? checked.value : 'date_creation';
  }

  // Only the slider of the chosen date kind is shown; both stay in the form.
  function showDateItem(form) {
    const posting = checkedDateType(form) === 'date_available';
    const created = document.getElementById('createdate_li');
    const posted = document.getElementById('postdate_li');
    if (created) created.style.display = posting ? 'none' : '';
    if (posted) posted.style.display = posting ? '' : 'none';
  }

  async function loadSliders(form) {
    const fieldset = document.getElementById('dateFieldset');
    let reply = null;
    try {
      const response = await fetch('./index.html?act=slider', { credentials: 'same-origin' });
      reply = JSON.parse(await response.text());
    } catch (error) {
      reply = null;
    }
    if (!reply || reply.stat !== 'ok' || !reply.result) {
      if (fieldset) fieldset.style.display = 'none';
      return;
    }
    const result = reply.result;
    document.getElementById('createdate_li').innerHTML = result.slider_createdate || '';
    document.getElementById('postdate_li').innerHTML = result.slider_postdate || '';
    sliderData = result.slider_josn || {};
    RangeSlider.attachAll(fieldset, sliderData);
    showDateItem(form);
    form.dataset.slidersReady = '1';
  }

  document.addEventListener('DOMContentLoaded', () => {
    const form = document.getElementById('searchForm');
    if (!form) return;
    form.querySelectorAll('input[name="date_type"]').forEach((radio) => {
      radio.addEventListener('change', () => showDateItem(form));
    });
    form.addEventListener('reset', () => {
      // The browser resets the fields after this event: the sliders and the
      // date items follow once it has.
      setTimeout(() => {
        if (sliderData) RangeSlider.attachAll(document.getElementById('dateFieldset'), sliderData);
        showDateItem(form);
      }, 0);
    });
    loadSliders(form);
  });
})();

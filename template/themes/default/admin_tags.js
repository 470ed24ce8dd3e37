// The tags page: filter the list as you type, show the form of the chosen
// action for the ticked tags, and ask before deleting them.
'use strict';

(function () {
  function setUpFilter() {
    const search = document.getElementById('searchTags');
    const list = document.getElementById('tagList');
    if (!search || !list) return;
    search.addEventListener('input', () => {
      const words = search.value.trim().toLowerCase();
      for (const item of list.querySelectorAll('li.tag-item')) {
        const name = item.querySelector('.tag-name');
        const text = name ? name.textContent.toLowerCase() : '';
        item.hidden = words !== '' && !text.includes(words);
      }
    });
  }

  function setUpActions() {
    const form = document.getElementById('tagSelectionForm');
    const action = document.getElementById('selectAction');
    const show = document.getElementById('showActionForm');
    const confirmBox = document.getElementById('deleteConfirm');
    const confirmDeletion = document.getElementById('confirmDeletion');
    const deleteButton = document.getElementById('deleteTags');
    if (!form || !action || !show) return;

    const ticked = () => form.querySelectorAll('input[name="tags"]:checked').length;
    const confirmed = () => Boolean(confirmDeletion && confirmDeletion.checked);

    function update() {
      const deleting = action.value === 'delete';
      show.hidden = deleting;
      show.name = action.value;
      show.disabled = ticked() === 0;
      if (confirmBox) confirmBox.hidden = !deleting;
      if (deleteButton) deleteButton.disabled = !(deleting && confirmed() && ticked() > 0);
    }

    action.addEventListener('change', update);
    form.addEventListener('change', update);
    form.addEventListener('submit', (event) => {
      if (event.submitter === deleteButton && !confirmed()) event.preventDefault();
      if (ticked() === 0) event.preventDefault();
    });
    // With ?sel=1 the page opens with the selection tools in view.
    const content = document.getElementById('content');
    if (content && content.dataset.selection === '1') form.scrollIntoView();
    update();
  }

  function start() {
    setUpFilter();
    setUpActions();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();

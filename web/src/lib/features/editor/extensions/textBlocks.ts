/** Code blocks highlighted through lowlight, and task lists as the round trip writes them. */
import CodeBlockLowlight from '@tiptap/extension-code-block-lowlight';
import TaskItem from '@tiptap/extension-task-item';
import TaskList from '@tiptap/extension-task-list';
import { lowlight } from '$lib/core/render/highlight';
import { codeHighlightPlugin, type Highlighter } from './codeHighlight';

export const codeBlock = CodeBlockLowlight.extend({
	addProseMirrorPlugins() {
		// The library's highlighter gives way to one that highlights only what changed.
		const others = (this.parent?.() ?? []).filter(
			(plugin) => !(plugin as unknown as { key: string }).key.startsWith('lowlight$')
		);
		return [
			...others,
			codeHighlightPlugin(
				this.name,
				this.options.lowlight as Highlighter,
				this.options.defaultLanguage ?? null
			)
		];
	}
}).configure({
	lowlight,
	defaultLanguage: 'plaintext',
	HTMLAttributes: { class: 'code-block' }
});

export const taskList = TaskList.extend({ content: '(taskItem | listItem)+' });

export const taskItem = TaskItem.extend({
	addAttributes() {
		return {
			...this.parent?.(),
			taskLine: {
				default: null,
				parseHTML: (el: HTMLElement) => {
					const line = el.getAttribute('data-tv-task-line');
					return line !== null && /^\d+$/.test(line) ? line : null;
				},
				renderHTML: (attrs: Record<string, unknown>) =>
					attrs.taskLine !== null ? { 'data-tv-task-line': attrs.taskLine as string } : {}
			}
		};
	}
}).configure({ nested: true, HTMLAttributes: { class: 'task-list-item' } });

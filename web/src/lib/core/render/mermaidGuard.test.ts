import { describe, expect, it } from 'vitest';
import { guardMermaidSource, remoteImageRefusal } from './mermaidGuard';

describe('guardMermaidSource', () => {
	it.each([
		[
			'a remote image becomes label text',
			'flowchart TD\n  A@{ img: "https://x.org/a.png", label: "Cat" }',
			'flowchart TD\n  A@{ label: "Cat https://x.org/a.png" }'
		],
		[
			'an image without a label gives its URL as the label',
			'flowchart TD\n  A@{ img: "https://x.org/a.png" }',
			'flowchart TD\n  A@{ label: "https://x.org/a.png" }'
		],
		[
			'the label goes to the last declaration of the node',
			'flowchart TD\n  A@{ img: "//cdn/a.png" }\n  A@{ label: "L" }',
			'flowchart TD\n  A@{  }\n  A@{ label: "L //cdn/a.png" }'
		],
		[
			'a local image stays',
			'flowchart TD\n  A@{ img: "/home/me/a.png", label: "x" }',
			'flowchart TD\n  A@{ img: "/home/me/a.png", label: "x" }'
		],
		[
			'a multi-line block is parsed as YAML',
			'flowchart TD\n  A@{\n    img: https://x.org/a.png\n    label: Cat\n  }',
			'flowchart TD\n  A@{ label: "Cat https://x.org/a.png" }'
		],
		[
			'comment lines go, directives stay',
			'%%{init: {"theme": "dark"}}%%\n%% a comment\ngraph TD\n  A-->B',
			'%%{init: {"theme": "dark"}}%%\ngraph TD\n  A-->B'
		],
		[
			'a leading comment leaves no leading blank',
			'  %% note\ngraph TD\n  A-->B',
			'graph TD\n  A-->B'
		],
		['line endings become line feeds', 'graph TD\r\n  A-->B\r\n', 'graph TD\n  A-->B\n']
	])('%s', (_name, source, expected) => {
		expect(guardMermaidSource(source)).toBe(expected);
	});

	it('leaves metadata inside the configuration block alone', () => {
		const source = '---\ntitle: A@{ img: "https://x" }\n---\ngraph TD\n  A-->B';
		expect(guardMermaidSource(source)).toBe(source);
	});

	it('refuses metadata it cannot read when it names a remote image', () => {
		expect(() =>
			guardMermaidSource('graph TD\n  A@{ img: https://x.org/a.png, label: [ }')
		).toThrow(remoteImageRefusal);
	});
});

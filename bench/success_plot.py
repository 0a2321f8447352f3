"""The frame success plots' common frame: axis labels, the 99 % line, the percent scale, grid, legend and file."""


def finish(fig, ax, xlabel, title, legend, target):
    ax.axhline(99, color="grey", linewidth=0.8)
    ax.set_xlabel(xlabel)
    ax.set_ylabel("frames decoded exactly (%)")
    ax.set_title(title)
    ax.set_ylim(0, 101)
    ax.grid(True, alpha=0.3)
    ax.legend(loc=legend)
    fig.tight_layout()
    fig.savefig(target)
